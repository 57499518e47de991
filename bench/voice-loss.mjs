// How much of the audio the program receives is concealment when its path loses packets, and how
// much of what it sends, on loopback inside a network namespace of its own:
//   scripts/in-netns scripts/with-services node bench/voice-loss.mjs [--loss 15] [--seconds 30] [--config livekit.yaml]
// The program and the independent LiveKit client (testing/livekit-peer) talk in one encrypted room,
// each playing a tone. nftables drops `--loss` % of the program's media packets, each way, at random
// (the client's path stays clean); the engines' own statistics say how many samples were concealed
// of all received: the program's for the client's audio, the client's for the program's. The same
// is measured first without loss, side by side in the same run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { MEDIA_CONFIG, inLoopbackOnlyNamespace, startMediaServer } from '../testing/livekit/media-server.mjs';
import { givePeerAnInterface, startPeer } from '../testing/livekit-peer/peer.mjs';
import { startWithPage } from '../testing/program/lib/program.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from '../web/e2e-media/lib/program-voice.mjs';
import { concealedShare, receivedAudio } from '../web/e2e-media/lib/receive-stats.mjs';
import { toneWav } from '../web/e2e-media/lib/voice-site.mjs';
import { figure, loadBound, waitUntil } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const { values: opts } = parseArgs({ options: { loss: { type: 'string', default: '15' }, seconds: { type: 'string', default: '30' }, config: { type: 'string', default: MEDIA_CONFIG } } });
const LOSS = Number(opts.loss);
const SECONDS = Number(opts.seconds);
const PASSWORD = 'long enough pw';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');

// The program's own UDP sockets (the engine's, whichever address it chose): every packet from or
// to one of them is dropped at `percent` % on the way out, so each way loses that much.
function dropProgramMedia(percent) {
  const ports = execFileSync('ss', ['-uanpH'], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line.includes('"quillmarch"') || line.includes('"QtWebEngineProc"'))
    .map((line) => /:(\d+)$/.exec(line.trim().split(/\s+/).find((field) => /^[\d.]+:\d+$/.test(field)) ?? '')?.[1])
    .filter(Boolean);
  if (ports.length === 0) throw new Error('the program has no media socket');
  const set = `{ ${[...new Set(ports)].join(', ')} }`;
  const rule = (match) => `${match} numgen random mod 100 < ${percent} counter drop`;
  execFileSync('nft', ['-f', '-'], {
    input: `table ip qm_loss {
  chain out {
    type filter hook output priority 0;
    ${rule(`udp sport ${set}`)}
    ${rule(`udp dport ${set}`)}
  }
}
`,
  });
  return { ports, restore: () => execFileSync('nft', ['delete', 'table', 'ip', 'qm_loss']) };
}

const cleanups = [];
const home = mkdtempSync(join(tmpdir(), 'qm-bench-loss-'));
cleanups.push(() => rmSync(home, { recursive: true, force: true }));
try {
  const media = await startMediaServer({ config: opts.config });
  cleanups.push(() => media.stop());
  const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(opts.config)]);
  cleanups.push(() => chat.stop());
  givePeerAnInterface();
  const users = {};
  for (const name of ['ann', 'bob']) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
  const { channels } = await chat.control('POST', '/spaces', { ownerId: users.ann.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.bob.id] });

  const env = programEnv(home, toneWav(440, 600));
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const { program, page } = await startWithPage({ args: ['--profile', 'bench-loss'], appdata: join(home, 'appdata'), env, pageTimeoutMs: loadBound(30_000) });
  cleanups.push(() => program.stop(), () => page.close());
  const log = [];
  await watchVoiceLog(page, log);
  await signIn(page, chat.origin, 'ann', PASSWORD);
  await clickVoice(page, 'Hall', 'Lounge');
  await waitUntil(() => log.some((e) => e.line.startsWith('voice connected')), 30_000);
  if (!log.some((e) => e.line.startsWith('voice connected'))) throw new Error(`the program never connected:\n${log.map((e) => e.line).join('\n')}`);
  const peer = startPeer({ name: 'bob' });
  cleanups.push(() => peer.stop());
  await peer.call('join', { server: chat.origin, username: 'bob', password: PASSWORD, channelId: channels[0].id, tone: 660 });
  await waitUntil(async () => (await receivedAudio(page)).totalSamplesReceived > 48000, 30_000, { what: 'the program received nothing' });
  await sleep(3000);

  const window = async (label) => {
    const [before, peerBefore] = [await receivedAudio(page), (await peer.call('stats'))[users.ann.id]];
    await sleep(SECONDS * 1000);
    const [after, peerAfter] = [await receivedAudio(page), (await peer.call('stats'))[users.ann.id]];
    const sent = (peerAfter.concealed_samples - peerBefore.concealed_samples) / Math.max(1, peerAfter.total_samples_received - peerBefore.total_samples_received);
    const jitter = (after.jitterBufferDelay - before.jitterBufferDelay) / Math.max(1, after.jitterBufferEmittedCount - before.jitterBufferEmittedCount);
    figure(
      `${label}: concealed of what the program receives ${(100 * concealedShare(before, after)).toFixed(1)} %, of what it sends (at the client) ${(100 * sent).toFixed(1)} %;`,
      `packets lost ${after.packetsLost - before.packetsLost} of ${after.packetsReceived - before.packetsReceived + after.packetsLost - before.packetsLost},`,
      `NACKs ${after.nackCount - before.nackCount}, FEC packets ${after.fecPacketsReceived - before.fecPacketsReceived}, retransmitted ${after.retransmittedPacketsReceived - before.retransmittedPacketsReceived};`,
      `jitter buffer ${(1000 * jitter).toFixed(0)} ms`,
    );
    return after;
  };
  await window('no loss');
  const { ports, restore } = dropProgramMedia(LOSS);
  cleanups.push(() => restore());
  const last = await window(`${LOSS} % loss each way`);
  const dropped = [...execFileSync('nft', ['list', 'table', 'ip', 'qm_loss'], { encoding: 'utf8' }).matchAll(/packets (\d+)/g)].map((m) => Number(m[1]));
  figure(`dropped ${dropped.join(' sent, ')} received packets of the program's ports ${ports.join(', ')}`);
  figure(`negotiated: ${[...new Set(last.codecs)].join(' | ')}; receive side: ${[...new Set(last.rtcpFb)].join(' | ') || 'no nack, no fec line'}`);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
