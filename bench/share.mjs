// Screen-share figures of the whole program at the viewer, on loopback inside a network namespace
// of its own, on a display without RANDR:
//   scripts/in-netns scripts/with-services --no-randr node bench/share.mjs     (after make build)
// The program shares the 1920×1080 display (a clock ticks on it) at 1080p30 with the system sound
// in an encrypted room; a headless Chromium page of another member watches. Prints the time from
// the click on "Go live" to the first frame at the viewer, the viewer's frame rate over 30 s
// (median of 1 s windows), the time from a tone starting in another process to the viewer hearing
// it (an upper bound: it includes the player's start and a 50 ms meter), and the CPU of the
// program's process tree while sharing beside Debian's Chromium sharing the same screen with the
// same presets in the same run.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { MEDIA_CONFIG, inLoopbackOnlyNamespace, startMediaServer } from '../testing/livekit/media-server.mjs';
import { startWithPage } from '../testing/program/lib/program.mjs';
import { clickButton, text } from '../testing/program/lib/ui.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { goLiveFromPanel, playTone, shareEnv, startClock, viewerHears, viewerSees } from '../web/e2e-media/lib/program-share.mjs';
import { clickVoice, signIn } from '../web/e2e-media/lib/program-voice.mjs';
import { buildHarness, launchWithMicrophone, serveFolder, toneWav } from '../web/e2e-media/lib/voice-site.mjs';
import { endBrowser, launchChromiumApp } from './lib/chromium-app.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { figure, loadBound, waitUntil } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const PASSWORD = 'long enough pw';
const WATCH_S = 30;
const TONE = 733;
const ONSETS = 5;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');

const home = mkdtempSync(join(tmpdir(), 'qm-bench-share-'));
mkdirSync(join(home, 'run'), { mode: 0o700 });
const clock = startClock();
const [media, harness] = await Promise.all([startMediaServer(), buildHarness()]);
const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
const site = await serveFolder(harness);
const url = `http://127.0.0.1:${site.address().port}/index.html`;
const users = {};
for (const name of ['alice', 'bert', 'carl']) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
const { channels } = await chat.control('POST', '/spaces', { ownerId: users.bert.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.alice.id, users.carl.id] });
const options = (username) => ({ server: chat.origin, username, password: PASSWORD, channelId: channels[0].id });

const viewer = await launchWithMicrophone(toneWav(440));
const tab = await viewer.newPage();
await tab.goto(url);
await tab.waitForFunction(() => window.voiceCheck !== undefined, null, { timeout: loadBound(30_000) });
await tab.evaluate((o) => window.voiceCheck.join(o), options('bert'));

const { program, page } = await startWithPage({ args: ['--profile', 'bench-share'], appdata: join(home, 'appdata'), env: shareEnv(home, toneWav(440)), pageTimeoutMs: loadBound(30_000) });
await signIn(page, chat.origin, 'alice', PASSWORD);
await clickVoice(page, 'Hall', 'Lounge');
await sleep(3000);

// Go live: the click, then the first frame at the viewer.
const clickedAt = await goLiveFromPanel(page);
const first = await viewerSees(tab, users.alice.id, (s) => s.firstFrameAt !== null, loadBound(30_000));
const startMs = first.firstFrameAt - clickedAt;
const full = await viewerSees(tab, users.alice.id, (s) => s.width === 1920 && s.height === 1080, loadBound(30_000));

// The viewer's frame rate and the program's CPU over the same 30 s.
const cpuBefore = treeCpuSeconds(program.child.pid);
const watchFrom = Date.now();
await sleep(WATCH_S * 1000);
const programCpu = (treeCpuSeconds(program.child.pid) - cpuBefore) / ((Date.now() - watchFrom) / 1000);
const frameTimes = (await viewerSees(tab, users.alice.id, () => true)).frameTimes;
const perSecond = (times, from, seconds) => Array.from({ length: seconds }, (_, i) => times.filter((t) => t >= from + i * 1000 && t < from + (i + 1) * 1000).length);
const fps = median(perSecond(frameTimes, watchFrom, WATCH_S));

// The stream's sound: a tone starts in another process; when does the viewer hear it?
const onsets = [];
for (let i = 0; i < ONSETS; i++) {
  const started = Date.now();
  const player = playTone(toneWav(TONE, 5));
  const heard = await viewerHears(tab, users.alice.id, (s) => Math.abs(s.peakHz - TONE) <= 12 && s.peakDb > -60, loadBound(10_000));
  if (heard && Math.abs(heard.peakHz - TONE) <= 12) onsets.push(Date.now() - started);
  player.kill('SIGKILL');
  await viewerHears(tab, users.alice.id, (s) => Math.abs(s.peakHz - TONE) > 12 || s.peakDb < -90, loadBound(10_000));
  await sleep(500);
}

const meterDelays = [];
for (let i = 0; i < ONSETS; i++) meterDelays.push(Math.round(await tab.evaluate((hz) => window.streamCheck.meterDelay(hz), TONE)));
await clickButton(page, text('stream.stop'));
await sleep(2000);
const pct = (share) => `${(share * 100).toFixed(1)} %`;
figure(`share start, click on "Go live" -> first frame at the viewer: ${startMs} ms (target 1500 ms); full 1920×1080 reached: ${full?.width === 1920}`);
figure(`viewer frame rate of the 1080p30 share, median of ${WATCH_S} 1 s windows: ${fps} fps (target ≥ 27)`);
figure(`stream sound, tone started in another process -> heard at the viewer: median ${median(onsets)} ms over ${onsets.length} (min ${Math.min(...onsets)}, max ${Math.max(...onsets)}) (target 250 ms; an upper bound); of it the viewer's meter itself: median ${median(meterDelays)} ms`);

// Debian's Chromium shares the same screen with the same presets, watched by the same viewer.
const { chromium, app, profile } = await launchChromiumApp(url, [
  '--use-fake-ui-for-media-stream', '--auto-select-desktop-capture-source=Entire screen', '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required']);
const evaluate = async (expression) => {
  const result = await app.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true });
  if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
  return result.result.value;
};
await waitUntil(async () => (await evaluate('typeof window.voiceCheck')) === 'object', 30_000, { what: 'the viewer page never loaded' });
await evaluate(`window.voiceCheck.join(${JSON.stringify({ ...options('carl'), noMicrophone: true })})`);
const shared = await evaluate('window.shareCheck.start()');
await viewerSees(tab, users.carl.id, (s) => s.width === shared.width && s.height === shared.height, loadBound(30_000));
const browserBefore = treeCpuSeconds(chromium.pid);
const browserFrom = Date.now();
await sleep(WATCH_S * 1000);
const browserCpu = (treeCpuSeconds(chromium.pid) - browserBefore) / ((Date.now() - browserFrom) / 1000);
const browserFrames = (await viewerSees(tab, users.carl.id, () => true)).frameTimes;
const browserFps = median(perSecond(browserFrames, browserFrom, WATCH_S));

await endBrowser(chromium, profile);
clock.kill('SIGKILL');
page.close();
await program.stop();
await viewer.close();
await chat.stop();
await media.stop();
site.close();
rmSync(harness, { recursive: true, force: true });
rmSync(home, { recursive: true, force: true });

figure(`CPU while sharing 1080p30: quillmarch ${pct(programCpu)} of one core; Debian Chromium sharing the same screen (${shared.codec}, ${shared.width}×${shared.height}, viewer ${browserFps} fps) ${pct(browserCpu)}; ratio ${(programCpu / browserCpu).toFixed(2)}`);
