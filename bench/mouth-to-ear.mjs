// Mouth-to-ear delay of a voice call, on loopback inside a network namespace of its own:
//   scripts/in-netns scripts/with-services node bench/mouth-to-ear.mjs [--onsets 8]   (after make build, as root)
// Two instances of the program in one voice channel, and two Debian chromium --app windows showing
// the program's own built page (bench/lib/page-shell.mjs) in another, all in the same run. Each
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

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const PASSWORD = 'long enough pw';
const { values: opts } = parseArgs({ options: { onsets: { type: 'string', default: '8' } } });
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
const users = {};
for (const name of names) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
await chat.control('POST', '/spaces', {
  ownerId: users.ann.id,
  name: 'Hall',
  channels: [{ kind: 'voice', name: 'Lounge' }, { kind: 'voice', name: 'Patio' }],
  memberIds: names.slice(1).map((n) => users[n].id),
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

try {
  const [ann, ben] = [await startProgramAs('ann'), await startProgramAs('ben')];
  const [cleo, dan] = [await startChromiumAs('cleo'), await startChromiumAs('dan')];
  const members = [ann, ben, cleo, dan];
  const routes = members.map((m) => routeTree(m.pid, route[m.name]));
  cleanups.push(...routes.map((r) => () => r.stop()));
  await Promise.all([joinVoice(ann, 'Lounge'), joinVoice(ben, 'Lounge'), joinVoice(cleo, 'Patio'), joinVoice(dan, 'Patio')]);
  // A loaded machine can take a while to start a member's playback.
  await waitUntil(() => routes.every((r) => r.seen()), 60_000, { everyMs: 200 });
  const unrouted = members.map((m, i) => [m.name, routes[i].missing()]).filter(([, kinds]) => kinds.length);
  if (unrouted.length) throw new Error(`no stream on its place: ${unrouted.map(([name, kinds]) => `${name} ${kinds.join(' and ')}`).join(', ')}`);
  // Streams stay where they were put; the watch's own processes stay out of the measurement.
  for (const r of routes) await r.stop();
  // The join sounds are over and both rooms carry audio both ways.
  await sleep(3000);

  const loadBefore = loadavg();
  const [programs, browsers] = await Promise.all([pairDelays(ann, ben, 0), pairDelays(cleo, dan, EVERY_MS / 2)]);
  const loadAfter = loadavg();

  const line = (label, { said, delays: list }) => {
    const got = list.filter((d) => d !== null);
    return { text: `${label}: median ${got.length ? median(got).toFixed(0) : '—'} ms over ${got.length} of ${said} onsets; all: ${list.map((d) => (d === null ? 'missed' : d.toFixed(0))).join(', ')}`, median: got.length ? median(got) : NaN };
  };
  const p = line('quillmarch → quillmarch', programs);
  const c = line('chromium --app → chromium --app (the same page)', browsers);
  console.log(`mouth-to-ear delay, microphone sink onset to output sink onset (targets: ≤ 1.1 × chromium's, ≤ 150 ms on a quiet machine)`);
  console.log(`  ${p.text}`);
  console.log(`  ${c.text}`);
  console.log(`  ratio ${(p.median / c.median).toFixed(2)}; load average ${loadBefore.map((l) => l.toFixed(2)).join(' ')} before, ${loadAfter.map((l) => l.toFixed(2)).join(' ')} after`);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
