// The audio settings in the real program: a push-to-talk key recorded through the native input
// hook (a real key sent to the X server with xdotool) lands in the settings file and shows its
// name; the output volume of the audio pane is heard at once in the microphone test (the program's
// microphone plays a tone into the sound server's null sink), is saved and survives a restart.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { programEnv } from '../../web/e2e-media/lib/program-voice.mjs';
import { startWithPage } from './lib/program.mjs';
import { startSignedIn, until } from './lib/signed-in.mjs';
import { programOutput, toneShare, toneWavBytes } from './lib/tone.mjs';
import { clickButton, pressKey, text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'settings-audio';
const TONE = 440;
const F9 = 0x78;

let run;
let program;
let page;
let settingsFile;

before(async () => {
  const wav = join(process.env.XDG_RUNTIME_DIR ?? '/tmp', `qm-settings-audio-${process.pid}.wav`);
  writeFileSync(wav, toneWavBytes(TONE, 120));
  const { QTWEBENGINE_CHROMIUM_FLAGS, PULSE_SERVER } = programEnv('', wav);
  run = await startSignedIn({ profile: PROFILE, username: 'alice', env: { QTWEBENGINE_CHROMIUM_FLAGS, PULSE_SERVER } });
  ({ program, page } = run);
  settingsFile = join(run.appdata, 'Quillmarch', PROFILE, 'settings.json');
});

after(async () => {
  page?.close();
  await program?.stop();
  await run?.stop();
});

const saved = () => JSON.parse(readFileSync(settingsFile, 'utf8'));
const xdotool = (...args) => new Promise((done) => spawn('xdotool', args).once('exit', done));
const control = (label) => `document.querySelector(${JSON.stringify(`[aria-label="${label}"]`)})`;

async function openAudioPane() {
  await clickButton(page, text('nav.settings'));
  await clickButton(page, text('settings.audio'));
  await waitUntil(page, `document.querySelector('[data-pane-body="audio"]')`, 'the audio pane');
}

/** What the program's output holds of the tone once `check` holds, or the last reading after `ms`. */
async function heard(check, ms = 15_000) {
  const end = Date.now() + ms;
  let last;
  do {
    const samples = await programOutput();
    last = { share: toneShare(samples, TONE), rms: Math.sqrt(samples.reduce((sum, x) => sum + x * x, 0) / samples.length) };
    if (check(last)) return last;
  } while (Date.now() < end);
  return last;
}

const tonePlays = (h) => h.share > 0.5 && h.rms > 0.01;
const silent = (h) => h.rms < 0.001;

describe('the audio settings in the program', () => {
  it('records a push-to-talk key through the input hook, saves its code and shows its name', { timeout: 120_000 }, async () => {
    await openAudioPane();
    await clickButton(page, text('audio.ptt'));
    const recorder = control(text('audio.pttKey'));
    await clickButton(page, text('audio.pttKey'));
    await waitUntil(page, `${recorder}.textContent === ${JSON.stringify(text('keys.press'))}`, 'the recording look');
    // The hook starts with the command; a key sent before it would go unseen.
    await new Promise((r) => setTimeout(r, 500));
    await xdotool('key', 'F9');
    await waitUntil(page, `${recorder}.textContent === 'F9'`, 'the key name in the recorder');
    await until(() => saved().audio?.pttKeys?.[0] === F9, 'the key code in the settings file');
    assert.deepEqual(saved().audio.pttKeys, [F9]);
    assert.equal(saved().audio.mode, 'ptt');
  });

  it('plays the microphone test at the output volume at once, saves the volume and keeps it after a restart', { timeout: 180_000 }, async () => {
    await clickButton(page, text('audio.startTest'));
    await waitUntil(page, `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === ${JSON.stringify(text('audio.stopTest'))})`, 'the running test');
    const loud = await heard(tonePlays);
    assert.ok(tonePlays(loud), `the own voice plays at 100 %: ${JSON.stringify(loud)}`);

    // Home takes the slider to its lowest value, as a user does with the keyboard.
    await page.evaluate(`${control(text('audio.outputVolume'))}.focus()`);
    await pressKey(page, 'Home', 'Home', 36);
    const quiet = await heard(silent, 5000);
    assert.ok(silent(quiet), `silence at 0 % without a restart: ${JSON.stringify(quiet)}`);
    await until(() => saved().audio?.outputVolume === 0, 'the output volume in the settings file');

    page.close();
    await program.stop();
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata: run.appdata, env: run.env }));
    await openAudioPane();
    const shown = await waitUntil(page, `${control(text('audio.outputVolume'))}?.parentElement.textContent.trim()`, 'the output volume slider');
    assert.equal(shown, '0 %');
    assert.equal(saved().audio.outputVolume, 0);
    await clickButton(page, text('audio.startTest'));
    const restarted = await heard(silent, 5000);
    assert.ok(silent(restarted), `the test stays silent after the restart: ${JSON.stringify(restarted)}`);
  });
});
