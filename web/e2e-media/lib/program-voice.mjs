// The real program in voice, for the media tests and the voice benchmark: its environment (fake
// microphone playing a tone, the services' sound server, a runtime folder of its own), signing in
// through the form, clicking a voice channel, and the page's "voice …" log steps.
import { join } from 'node:path';
import { clickButton, fill, text } from '../../../testing/program/lib/ui.mjs';

/** The program's environment under `home`, its microphone playing `wav`. */
export function programEnv(home, wav) {
  return {
    XDG_RUNTIME_DIR: join(home, 'run'),
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en',
    LC_ALL: '',
    // A runtime folder of its own keeps this instance apart; the sound server stays the services' one.
    PULSE_SERVER: `unix:${process.env.XDG_RUNTIME_DIR}/pulse/native`,
    QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${wav} --allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns --autoplay-policy=no-user-gesture-required`,
  };
}

/** Collects the page's voice log lines (with the time they arrived) into `into`. */
export async function watchVoiceLog(page, into) {
  await page.send('Runtime.enable');
  page.listeners.add((message) => {
    if (message.method !== 'Runtime.consoleAPICalled') return;
    const line = message.params.args.map((a) => a.value ?? '').join(' ');
    if (line.startsWith('voice ')) into.push({ line, at: performance.now() });
  });
}

export async function signIn(page, origin, username, password) {
  await fill(page, text('server.address'), origin);
  await clickButton(page, text('server.continue'));
  await fill(page, text('auth.username'), username);
  await fill(page, text('auth.password'), password);
  await clickButton(page, text('auth.login'));
}

/** Clicks a voice channel of a space; `state` is the entry's state text ("join" or "connected"). */
export async function clickVoice(page, space, channel, state = 'voice.join') {
  await clickButton(page, space);
  await clickButton(page, `${channel} – ${text(state)}`);
}
