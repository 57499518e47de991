// Mouth-to-ear delay of a voice call, on loopback inside a network namespace of its own:
//   scripts/in-netns scripts/with-services node bench/mouth-to-ear.mjs [--onsets 10]   (after make build, as root)
// Two instances of the program and two independent LiveKit clients (LiveKit's Python SDK on its
// native engine, testing/livekit-peer) in one voice channel, and two Debian chromium --app windows
// showing the program's own built page (bench/lib/page-shell.mjs) in another, all in the same run.
// One program and one client take turns saying bursts: the program's are found again in the other
// program's output and in both clients, the client's in both programs' outputs and in the other
// client, which gives the floor (client to client) beside the program's paths. The clients say and
// hear on the same clock as the recordings (CLOCK_MONOTONIC). Each
// participant has a microphone source and an output sink of its own on the sound server
// (bench/lib/pulse.mjs): tone bursts said into one program's microphone are found again in the
// other program's output sink, and likewise between the two chromium windows, the bursts of the two
// pairs interleaved. The microphone source and the output sink's monitor are recorded on the same
// clock; the delay is from the onset in the first to the onset in the second.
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
import { endBrowser, launchChromiumApp } from './lib/chromium-app.mjs';
import { useProgramShell } from './lib/page-shell.mjs';
import { bursts, delays, microphone, nullSink, onsets, play, record, routeTree, routedEnv } from './lib/pulse.mjs';
import { loadBound, waitUntil } from './lib/load.mjs';
import { givePeerAnInterface, startPeer } from '../testing/livekit-peer/peer.mjs';
import { receivedAudio } from '../web/e2e-media/lib/receive-stats.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const PASSWORD = 'long enough pw';
const { values: opts } = parseArgs({ options: { onsets: { type: 'string', default: '10' } } });
const ONSETS = Number(opts.onsets);
const EVERY_MS = 2500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The real microphone and speakers, through the sound server: no fake capture device.
const FLAGS = ['--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required'];

if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');

const cleanups = [];
const home = mkdtempSync(join(tmpdir(), 'qm-bench-m2e-'));
cleanups.push(() => rmSync(home, { recursive: true, force: true }));
const media = await startMediaServer();
cleanups.push(() => media.stop());
const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
cleanups.push(() => chat.stop());
const dist = await serveDist();
cleanups.push(() => dist.close());

const names = ['ann', 'ben', 'cleo', 'dan'];
const clients = ['carl', 'dora'];
const users = {};
for (const name of [...names, ...clients]) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
const space = await chat.control('POST', '/spaces', {
  ownerId: users.ann.id,
  name: 'Hall',
  channels: [{ kind: 'voice', name: 'Lounge' }, { kind: 'voice', name: 'Patio' }],
  memberIds: [...names.slice(1), ...clients].map((n) => users[n].id),
});

const route = {};
for (const name of names) {
  route[name] = { sink: `qm_ear_${name}`, source: `qm_mic_${name}`, mouth: `qm_mic_${name}_mouth` };
  cleanups.push(await nullSink(route[name].sink), await microphone(route[name].source));
}

async function startProgramAs(name) {
  const own = join(home, name);
  mkdirSync(join(own, 'run'), { recursive: true, mode: 0o700 });
  const env = { ...programEnv(own, ''), QTWEBENGINE_CHROMIUM_FLAGS: FLAGS.join(' '), ...routedEnv(route[name]) };
  const { program, page } = await startWithPage({ args: ['--profile', `bench-m2e-${name}`], appdata: join(own, 'appdata'), env, pageTimeoutMs: loadBound(30_000) });
  cleanups.push(() => program.stop(), () => page.close());
  const log = [];
  await watchVoiceLog(page, log);
  await signIn(page, chat.origin, name, PASSWORD);
  return { name, page, log, pid: program.child.pid };
}

async function startChromiumAs(name) {
  const { chromium, app, profile } = await launchChromiumApp(`http://127.0.0.1:${dist.address().port}/index.html`, ['--use-fake-ui-for-media-stream', ...FLAGS], routedEnv(route[name]));
  cleanups.push(() => endBrowser(chromium, profile), () => app.close());
  await useProgramShell(app, { settings: { language: 'en' } });
  const log = [];
  await watchVoiceLog(app, log);
  await signIn(app, chat.origin, name, PASSWORD);
  return { name, page: app, log, pid: chromium.pid };
}

async function joinVoice(member, channel) {
  await clickVoice(member.page, 'Hall', channel, 'voice.join');
  await waitUntil(() => member.log.some((e) => e.line.startsWith('voice connected')), 30_000);
  if (!member.log.some((e) => e.line.startsWith('voice connected'))) throw new Error(`${member.name} never connected:\n${member.log.map((e) => e.line).join('\n')}`);
}

/** The delays of one pair: bursts into the speaker's microphone sink, found in the listener's output sink. */
async function pairDelays(speaker, listener, leadMs) {
  const mouth = record(route[speaker.name].source);
  const ear = record(`${route[listener.name].sink}.monitor`);
  await sleep(500);
  await play(route[speaker.name].mouth, bursts({ count: ONSETS, everyMs: EVERY_MS, leadMs }));
  await sleep(1500);
  const [said, heard] = [onsets(await mouth.stop()), onsets(await ear.stop())];
  return { said: said.length, delays: delays(said, heard) };
}

/** An independent client in the Lounge, saying nothing until asked. */
async function startClientAs(name) {
  const peer = startPeer({ name });
  cleanups.push(() => peer.stop());
  const { identity } = await peer.call('join', { server: chat.origin, username: name, password: PASSWORD, channelId: lounge, tone: 0 });
  return { name, peer, identity };
}

// Performance.now() and the clients' CLOCK_MONOTONIC nanoseconds differ by a constant.
const clockOffset = () => Number(process.hrtime.bigint()) / 1e6 - performance.now();
const WINDOW_MS = EVERY_MS / 2 - 250;

/** One round of the Lounge: the program `ann` and the client `carl` take turns, everyone else listens. */
async function loungeDelays(ann, ben, carl, dora) {
  const mouth = record(route.ann.source);
  const ears = { ann: record(`${route.ann.sink}.monitor`), ben: record(`${route.ben.sink}.monitor`) };
  await Promise.all([carl.peer.call('record'), dora.peer.call('record')]);
  await sleep(500);
  const offset = clockOffset();
  const [, { sent }] = await Promise.all([
    play(route.ann.mouth, bursts({ count: ONSETS, everyMs: EVERY_MS })),
    carl.peer.call('bursts', { count: ONSETS, every_ms: EVERY_MS, length_ms: 400, lead_ms: EVERY_MS / 2 }),
  ]);
  await sleep(1500);
  const annSaid = onsets(await mouth.stop());
  const heard = { ann: onsets(await ears.ann.stop()), ben: onsets(await ears.ben.stop()) };
  const ms = (list) => (list ?? []).map((ns) => ns / 1e6 - offset);
  const carlSaid = ms(sent);
  const [carlHeard, doraHeard] = [await carl.peer.call('onsets'), await dora.peer.call('onsets')];
  return {
    said: { program: annSaid.length, client: carlSaid.length },
    programToProgram: delays(annSaid, heard.ben, WINDOW_MS),
    programToClient: [...delays(annSaid, ms(carlHeard[users.ann.id]), WINDOW_MS), ...delays(annSaid, ms(doraHeard[users.ann.id]), WINDOW_MS)],
    clientToProgram: [...delays(carlSaid, heard.ann, WINDOW_MS), ...delays(carlSaid, heard.ben, WINDOW_MS)],
    clientToClient: delays(carlSaid, ms(doraHeard[carl.identity]), WINDOW_MS),
  };
}

const lounge = space.channels.find((c) => c.name === 'Lounge').id;
try {
  const [ann, ben] = [await startProgramAs('ann'), await startProgramAs('ben')];
  const [cleo, dan] = [await startChromiumAs('cleo'), await startChromiumAs('dan')];
  const members = [ann, ben, cleo, dan];
  const routes = members.map((m) => routeTree(m.pid, route[m.name]));
  cleanups.push(...routes.map((r) => () => r.stop()));
  await Promise.all([joinVoice(ann, 'Lounge'), joinVoice(ben, 'Lounge'), joinVoice(cleo, 'Patio'), joinVoice(dan, 'Patio')]);
  givePeerAnInterface();
  const [carl, dora] = [await startClientAs('carl'), await startClientAs('dora')];
  // A loaded machine can take a while to start a member's playback.
  await waitUntil(() => routes.every((r) => r.seen()), 60_000, { everyMs: 200 });
  const unrouted = members.map((m, i) => [m.name, routes[i].missing()]).filter(([, kinds]) => kinds.length);
  if (unrouted.length) throw new Error(`no stream on its place: ${unrouted.map(([name, kinds]) => `${name} ${kinds.join(' and ')}`).join(', ')}`);
  // Streams stay where they were put; the watch's own processes stay out of the measurement.
  for (const r of routes) await r.stop();
  // The join sounds are over and both rooms carry audio both ways.
  await sleep(3000);

  const loadBefore = loadavg();
  const [room, browsers] = await Promise.all([loungeDelays(ann, ben, carl, dora), pairDelays(cleo, dan, EVERY_MS / 2)]);
  const loadAfter = loadavg();

  const line = (label, { said, delays: list }) => {
    const got = list.filter((d) => d !== null);
    return { text: `${label}: median ${got.length ? median(got).toFixed(0) : '—'} ms over ${got.length} of ${said} onsets; all: ${list.map((d) => (d === null ? 'missed' : d.toFixed(0))).join(', ')}`, median: got.length ? median(got) : NaN };
  };
  const p = line('quillmarch → quillmarch', { said: room.said.program, delays: room.programToProgram });
  const pc = line('quillmarch → client (both clients)', { said: 2 * room.said.program, delays: room.programToClient });
  const cp = line('client → quillmarch (both programs)', { said: 2 * room.said.client, delays: room.clientToProgram });
  const floor = line('client → client (the floor: LiveKit\'s native engine, no browser)', { said: room.said.client, delays: room.clientToClient });
  const c = line('chromium --app → chromium --app (the same page)', browsers);
  console.log(`mouth-to-ear delay, microphone onset to output onset (targets: program ↔ client ≤ 1.3 × the floor, program → program ≤ 130 ms)`);
  for (const l of [p, pc, cp, floor, c]) console.log(`  ${l.text}`);
  const ratio = (l) => (l.median / floor.median).toFixed(2);
  console.log(`  against the floor: quillmarch → client ${ratio(pc)}, client → quillmarch ${ratio(cp)}, quillmarch → quillmarch ${ratio(p)}; quillmarch → quillmarch against chromium ${(p.median / c.median).toFixed(2)}`);
  // Where the receive path's time goes: the jitter buffers' mean delay, as each engine counts it.
  const buffered = (s) => (s && s.jitterBufferEmittedCount > 0 ? ((1000 * s.jitterBufferDelay) / s.jitterBufferEmittedCount).toFixed(0) : '—');
  const [annGot, benGot] = [await receivedAudio(ann.page), await receivedAudio(ben.page)];
  const clientGot = (stats, from) => {
    const s = stats[from];
    return s && { jitterBufferDelay: s.jitter_buffer_delay, jitterBufferEmittedCount: s.jitter_buffer_emitted_count };
  };
  const [carlStats, doraStats] = [await carl.peer.call('stats'), await dora.peer.call('stats')];
  console.log(`  jitter buffers (mean over the call): ann ${buffered(annGot)} ms, ben ${buffered(benGot)} ms (each over its three peers); carl of ann ${buffered(clientGot(carlStats, users.ann.id))} ms, dora of ann ${buffered(clientGot(doraStats, users.ann.id))} ms, dora of carl ${buffered(clientGot(doraStats, carl.identity))} ms`);
  console.log(`  load average ${loadBefore.map((l) => l.toFixed(2)).join(' ')} before, ${loadAfter.map((l) => l.toFixed(2)).join(' ')} after`);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
