// Voice figures of the whole program, on loopback inside a network namespace of its own:
//   scripts/in-netns scripts/with-services node bench/voice.mjs      (after make build, as root)
// the time from a click on a voice channel to "connected" (median over switches between two
// channels); the memory of the program connected with three peers beside Debian's chromium --app
// in the same call, showing the voice harness page as a member that does the program's audio work
// (each process tree counted as if it ran alone, bench/lib/tree-memory.mjs, PSS beside it); the CPU
// share of both during a 60 s call in which the three peers speak, per process type and thread;
// then both pages' main threads through the profiler (`--profile-seconds`, 0 for none).
// `--switches N --call-seconds S` for a quicker try.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { MEDIA_CONFIG, inLoopbackOnlyNamespace, startMediaServer } from '../testing/livekit/media-server.mjs';
import { startWithPage } from '../testing/program/lib/program.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from '../web/e2e-media/lib/program-voice.mjs';
import { buildHarness, launchWithMicrophone, serveFolder, toneWav } from '../web/e2e-media/lib/voice-site.mjs';
import { endBrowser, launchChromiumApp } from './lib/chromium-app.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { profilePage } from './lib/page-profile.mjs';
import { describeShares, threadShares, threadSnapshot } from './lib/thread-cpu.mjs';
import { describeTree, treeMemory } from './lib/tree-memory.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const PASSWORD = 'long enough pw';
const { values: opts } = parseArgs({ options: { switches: { type: 'string', default: '11' }, 'call-seconds': { type: 'string', default: '60' }, 'profile-seconds': { type: 'string', default: '15' } } });
const SWITCHES = Number(opts.switches);
const CALL_S = Number(opts['call-seconds']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');

const home = mkdtempSync(join(tmpdir(), 'qm-bench-voice-'));
mkdirSync(join(home, 'run'), { mode: 0o700 });
const [media, harness] = await Promise.all([startMediaServer(), buildHarness()]);
const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
const site = await serveFolder(harness);
const url = `http://127.0.0.1:${site.address().port}/index.html`;
const names = ['alice', 'bert', 'carl', 'dora', 'edna'];
const users = {};
for (const name of names) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
const { channels } = await chat.control('POST', '/spaces', {
  ownerId: users.bert.id,
  name: 'Hall',
  channels: [{ kind: 'voice', name: 'Lounge' }, { kind: 'voice', name: 'Patio' }],
  memberIds: names.filter((n) => n !== 'bert').map((n) => users[n].id),
});
const lounge = channels.find((c) => c.name === 'Lounge').id;
const options = (username) => ({ server: chat.origin, username, password: PASSWORD, channelId: lounge });

const browser = await launchWithMicrophone(toneWav(660));
for (const name of ['bert', 'carl', 'dora']) {
  const tab = await browser.newPage();
  await tab.goto(url);
  await tab.waitForFunction(() => window.voiceCheck !== undefined);
  await tab.evaluate((o) => window.voiceCheck.join(o), options(name));
}

const log = [];
const { program, page } = await startWithPage({ args: ['--profile', 'bench-voice'], appdata: join(home, 'appdata'), env: programEnv(home, toneWav(440)) });
await watchVoiceLog(page, log);
await signIn(page, chat.origin, 'alice', PASSWORD);

async function connectedAfterClick(channel, state) {
  const before = log.filter((e) => e.line.startsWith('voice connected')).length;
  const clicked = performance.now();
  await clickVoice(page, 'Hall', channel, state);
  for (;;) {
    const done = log.filter((e) => e.line.startsWith('voice connected'));
    if (done.length > before) return done[done.length - 1].at - clicked;
    await sleep(5);
  }
}

const times = [];
for (let i = 0; i < SWITCHES; i++) {
  const channel = i % 2 === 0 ? 'Lounge' : 'Patio';
  times.push(await connectedAfterClick(channel, 'voice.join'));
  await sleep(1500);
}

// Past the memory trim that follows a join by 12 s: the program's steady state in a call.
await sleep(15_000);
const programMemory = treeMemory(program.child.pid);

// Debian's chromium showing the voice page as an app window, a member of the same call.
const { chromium, app, profile } = await launchChromiumApp(url, [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${toneWav(880)}`, '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required']);
while ((await app.evaluate('typeof window.voiceCheck')) !== 'object') await sleep(50);
// Doing the program's audio work: its room options, microphone settings and publication, no meters.
await app.evaluate(`window.voiceCheck.join(${JSON.stringify({ ...options('edna'), asProgram: true })})`);
await sleep(15_000);
const browserMemory = treeMemory(chromium.pid);

// Both in the same call at the same time, so that the machine's load weighs on both alike.
const loadBefore = loadavg()[0];
const threadsBefore = [threadSnapshot(program.child.pid), threadSnapshot(chromium.pid)];
const cpuBefore = [treeCpuSeconds(program.child.pid), treeCpuSeconds(chromium.pid)];
const wallBefore = performance.now();
await sleep(CALL_S * 1000);
const wall = (performance.now() - wallBefore) / 1000;
const [cpuShare, browserCpuShare] = [program.child.pid, chromium.pid].map((pid, i) => (treeCpuSeconds(pid) - cpuBefore[i]) / wall);
const [programThreads, browserThreads] = [program.child.pid, chromium.pid].map((pid, i) => threadShares(threadsBefore[i], threadSnapshot(pid), wall));
const loadAfter = loadavg()[0];
// After the CPU figure: the profiler's own cost stays out of it.
const PROFILE_S = Number(opts['profile-seconds']);
const profiles = PROFILE_S > 0 ? await Promise.all([profilePage(page, PROFILE_S), profilePage(app, PROFILE_S)]) : [];
await endBrowser(chromium, profile);

page.close();
await program.stop();
await browser.close();
await chat.stop();
await media.stop();
site.close();
rmSync(harness, { recursive: true, force: true });
rmSync(home, { recursive: true, force: true });

const ratio = programMemory.alone / browserMemory.alone;
const pssRatio = programMemory.pss / browserMemory.pss;
console.log(`click on a voice channel to "connected": median ${median(times).toFixed(0)} ms over ${SWITCHES} joins (target 1000 ms); all: ${times.map((t) => t.toFixed(0)).join(', ')}`);
console.log(`memory connected with three peers, ratio ${ratio.toFixed(2)} as if alone (target 0.7), ${pssRatio.toFixed(2)} by PSS`);
console.log(`  ${describeTree('quillmarch', programMemory)}`);
console.log(`  ${describeTree('chromium --app (voice page, same call)', browserMemory)}`);
console.log(`CPU during a ${CALL_S} s call with three speaking peers: quillmarch ${(cpuShare * 100).toFixed(1)} % of one core (target 15 %), chromium --app in the same call ${(browserCpuShare * 100).toFixed(1)} %; ratio ${(cpuShare / browserCpuShare).toFixed(2)}; load average ${loadBefore.toFixed(2)} before, ${loadAfter.toFixed(2)} after`);
console.log(describeShares('quillmarch', programThreads));
console.log(describeShares('chromium --app', browserThreads));
if (profiles.length) console.log(`quillmarch page:\n${profiles[0]}\nchromium --app page:\n${profiles[1]}`);
