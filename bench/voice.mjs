// Voice figures of the whole program, on loopback inside a network namespace of its own:
//   scripts/in-netns scripts/with-services node bench/voice.mjs      (after make build, as root)
// the time from a click on a voice channel to "connected" (median over switches between two
// channels); then the program and Debian's chromium --app showing the program's own built page
// (signed in through the same form, the native side's calls answered by bench/lib/page-shell.mjs)
// click the same voice channel at the same moment and stay in the call with three speaking peers.
// Both trees are measured at the same moments: after joining (past the post-join trim, which the
// page asks for in both and which is applied to chromium's tree from outside), and after
// `--call-seconds` in the call (each tree counted as if it ran alone, bench/lib/tree-memory.mjs,
// PSS beside it). Inside the call: the CPU share of both during `--cpu-seconds`, per process type
// and thread, then both pages' main threads through the profiler (`--profile-seconds`, 0 for none).
// `--switches 3 --call-seconds 90 --cpu-seconds 30` for a quicker try.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { MEDIA_CONFIG, inLoopbackOnlyNamespace, startMediaServer } from '../testing/livekit/media-server.mjs';
import { startWithPage } from '../testing/program/lib/program.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { serveDist } from '../web/e2e/lib/site.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from '../web/e2e-media/lib/program-voice.mjs';
import { buildHarness, launchWithMicrophone, serveFolder, toneWav } from '../web/e2e-media/lib/voice-site.mjs';
import { endBrowser, launchChromiumApp } from './lib/chromium-app.mjs';
import { useProgramShell } from './lib/page-shell.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { profilePage } from './lib/page-profile.mjs';
import { describeShares, threadShares, threadSnapshot } from './lib/thread-cpu.mjs';
import { describeTree, pageOutTree, treeMemory } from './lib/tree-memory.mjs';
import { figure, loadBound, waitUntil } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const PASSWORD = 'long enough pw';
const { values: opts } = parseArgs({
  options: {
    switches: { type: 'string', default: '11' },
    'call-seconds': { type: 'string', default: '600' },
    'cpu-seconds': { type: 'string', default: '60' },
    'profile-seconds': { type: 'string', default: '15' },
  },
});
const SWITCHES = Number(opts.switches);
const CALL_S = Number(opts['call-seconds']);
const CPU_S = Number(opts['cpu-seconds']);
const PROFILE_S = Number(opts['profile-seconds']);
// The page trims 12 s after a join; the first figure is taken a few seconds past it.
const AFTER_JOIN_MS = 15_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');
if (CALL_S * 1000 < AFTER_JOIN_MS + (CPU_S + PROFILE_S) * 1000) throw new Error('--call-seconds must hold the first figure, the CPU window and the profile');

const home = mkdtempSync(join(tmpdir(), 'qm-bench-voice-'));
mkdirSync(join(home, 'run'), { mode: 0o700 });
const [media, harness] = await Promise.all([startMediaServer(), buildHarness()]);
const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
const site = await serveFolder(harness);
const dist = await serveDist();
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

const peers = await launchWithMicrophone(toneWav(660));
for (const name of ['bert', 'carl', 'dora']) {
  const tab = await peers.newPage();
  await tab.goto(url);
  await tab.waitForFunction(() => window.voiceCheck !== undefined, null, { timeout: loadBound(30_000) });
  await tab.evaluate((o) => window.voiceCheck.join(o), options(name));
}

const log = [];
const { program, page } = await startWithPage({ args: ['--profile', 'bench-voice'], appdata: join(home, 'appdata'), env: programEnv(home, toneWav(440)), pageTimeoutMs: loadBound(30_000) });
await watchVoiceLog(page, log);
await signIn(page, chat.origin, 'alice', PASSWORD);

/** The time of the next "voice connected" line in `lines` after `count` of them. */
async function nextConnected(lines, count) {
  const connected = () => lines.filter((e) => e.line.startsWith('voice connected'))[count]?.at;
  return waitUntil(connected, 30_000, { everyMs: 5, what: 'no "voice connected"' });
}
const connectedCount = (lines) => lines.filter((e) => e.line.startsWith('voice connected')).length;

async function connectedAfterClick(target, lines, channel) {
  const before = connectedCount(lines);
  const clicked = performance.now();
  await clickVoice(target, 'Hall', channel, 'voice.join');
  return (await nextConnected(lines, before)) - clicked;
}

const times = [];
for (let i = 0; i < SWITCHES; i++) {
  times.push(await connectedAfterClick(page, log, i % 2 === 0 ? 'Lounge' : 'Patio'));
  await sleep(1500);
}
// Waiting in the other channel, so that both join the peers' channel with the same click.
if (SWITCHES % 2 === 1) await connectedAfterClick(page, log, 'Patio');

// Debian's chromium showing the program's page as an app window, signed in as another member.
const browserLog = [];
let browserTrimmed = null;
const { chromium, app, profile } = await launchChromiumApp(`http://127.0.0.1:${dist.address().port}/index.html`, [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${toneWav(880)}`, '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required']);
await useProgramShell(app, {
  settings: { language: 'en' },
  // The page's own trim request, carried out on chromium's tree as the program does on its own.
  onTrim: () => (browserTrimmed = pageOutTree(chromium.pid)),
});
await watchVoiceLog(app, browserLog);
await signIn(app, chat.origin, 'edna', PASSWORD);

const [programJoin, browserJoin] = await Promise.all([connectedAfterClick(page, log, 'Lounge'), connectedAfterClick(app, browserLog, 'Lounge')]);
const joinedAt = performance.now();
await sleep(AFTER_JOIN_MS);
if (!browserTrimmed) throw new Error('the page in chromium never asked for its post-join trim');
await browserTrimmed;
const afterJoin = [treeMemory(program.child.pid), treeMemory(chromium.pid)];

// Both in the same call at the same time, so that the machine's load weighs on both alike.
const loadBefore = loadavg()[0];
const threadsBefore = [threadSnapshot(program.child.pid), threadSnapshot(chromium.pid)];
const cpuBefore = [treeCpuSeconds(program.child.pid), treeCpuSeconds(chromium.pid)];
const wallBefore = performance.now();
await sleep(CPU_S * 1000);
const wall = (performance.now() - wallBefore) / 1000;
const [cpuShare, browserCpuShare] = [program.child.pid, chromium.pid].map((pid, i) => (treeCpuSeconds(pid) - cpuBefore[i]) / wall);
const [programThreads, browserThreads] = [program.child.pid, chromium.pid].map((pid, i) => threadShares(threadsBefore[i], threadSnapshot(pid), wall));
const loadAfter = loadavg()[0];
// After the CPU figure: the profiler's own cost stays out of it.
const profiles = PROFILE_S > 0 ? await Promise.all([profilePage(page, PROFILE_S), profilePage(app, PROFILE_S)]) : [];
await sleep(Math.max(0, joinedAt + CALL_S * 1000 - performance.now()));
const inCall = [treeMemory(program.child.pid), treeMemory(chromium.pid)];
const stillConnected = [log, browserLog].map((lines) => !lines.some((e) => /^voice (disconnected|join_failed|reconnecting|heal_rejoin)/.test(e.line) && e.at > joinedAt));
const loadEnd = loadavg()[0];

app.close();
await endBrowser(chromium, profile);
page.close();
await program.stop();
await peers.close();
await chat.stop();
await media.stop();
site.close();
dist.close();
rmSync(harness, { recursive: true, force: true });
rmSync(home, { recursive: true, force: true });

const memoryLine = (label, [ours, theirs]) =>
  `memory ${label}: ratio ${(ours.alone / theirs.alone).toFixed(2)} as if alone (target 0.7), ${(ours.pss / theirs.pss).toFixed(2)} by PSS\n` +
  `  ${describeTree('quillmarch', ours)}\n  ${describeTree('chromium --app (the same page, same call)', theirs)}`;
figure(`click on a voice channel to "connected": median ${median(times).toFixed(0)} ms over ${SWITCHES} joins (target 1000 ms); all: ${times.map((t) => t.toFixed(0)).join(', ')}`);
figure(`the joint click: quillmarch ${programJoin.toFixed(0)} ms, chromium --app ${browserJoin.toFixed(0)} ms`);
figure(memoryLine(`${AFTER_JOIN_MS / 1000} s after joining, both trimmed once`, afterJoin));
figure(memoryLine(`after ${CALL_S} s in the call with three speaking peers`, inCall));
figure(`  still connected all along: quillmarch ${stillConnected[0]}, chromium --app ${stillConnected[1]}; load average ${loadEnd.toFixed(2)} at the end`);
figure(`CPU during ${CPU_S} s of the call: quillmarch ${(cpuShare * 100).toFixed(1)} % of one core (target 15 %), chromium --app in the same call ${(browserCpuShare * 100).toFixed(1)} %; ratio ${(cpuShare / browserCpuShare).toFixed(2)}; load average ${loadBefore.toFixed(2)} before, ${loadAfter.toFixed(2)} after`);
figure(describeShares('quillmarch', programThreads));
figure(describeShares('chromium --app', browserThreads));
if (profiles.length) figure(`quillmarch page:\n${profiles[0]}\nchromium --app page:\n${profiles[1]}`);
