// The real program sharing its screen, for the media tests and the share benchmark: its
// environment (the web engine's real screen capture, no fake devices), a clock window on the
// test display as a picture that changes, the share started through the voice panel and the
// dialog, and what the harness page sees of the stream.
import { spawn } from 'node:child_process';
import { clickButton, text, waitUntil } from '../../../testing/program/lib/ui.mjs';
import { programEnv } from './program-voice.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The program's environment under `home`: as in voice, but capture devices are the real ones. */
export function shareEnv(home, wav) {
  const env = programEnv(home, wav);
  const flags = env.QTWEBENGINE_CHROMIUM_FLAGS.split(' ').filter((f) => !f.startsWith('--use-fake-device') && !f.startsWith('--use-file-for-fake'));
  return { ...env, QTWEBENGINE_CHROMIUM_FLAGS: flags.join(' ') };
}

/** A ticking clock in a corner of the display, so the shared picture changes every second. */
export function startClock() {
  return spawn('xclock', ['-update', '1', '-geometry', '360x360+1500+40'], { stdio: 'ignore' });
}

/** A tone played by a process of its own into the sound server's default sink. */
export function playTone(wav) {
  // A short buffer, so the tone reaches the sound server soon after the player starts.
  return spawn('paplay', ['--latency-msec=10', wav], { stdio: 'ignore' });
}

/** Share button, the dialog naming the screen, "Go live"; answers the time of the last click. */
export async function goLiveFromPanel(page) {
  await clickButton(page, text('stream.share'));
  await waitUntil(page, `document.querySelector('[data-source-name]')?.textContent === ${JSON.stringify(text('stream.screen'))}`, 'the dialog naming the shared screen');
  const at = Date.now();
  await clickButton(page, text('stream.start'));
  return at;
}

async function viewerReading(tab, read, identity, check, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await tab.evaluate(read))[identity];
    if (last && check(last)) return last;
    await sleep(100);
  }
  return last;
}

/** What the harness page sees of `identity`'s stream once `check` holds, or the last reading after `ms`. */
export const viewerSees = (tab, identity, check, ms = 30_000) => viewerReading(tab, () => window.streamCheck.streams(), identity, check, ms);

/** What the harness page hears of `identity`'s stream once `check` holds, or the last reading. */
export const viewerHears = (tab, identity, check, ms = 30_000) => viewerReading(tab, () => window.streamCheck.sounds(), identity, check, ms);
