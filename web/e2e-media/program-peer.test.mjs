// The real program and an independent client in one encrypted voice room, inside a loopback-only
// network namespace: LiveKit's own Python SDK (its native engine, no browser; testing/livekit-peer)
// signs in to the chat server double with a device key of its own, gets the room key only as an
// envelope sealed to that key, and joins as a second member would. Each plays its own tone and
// hears the other's, and they go on doing so across key rotations led by either side; the program
// takes the other's frames at a new epoch as expected, without repairing anything.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { givePeerAnInterface, startPeer } from '../../testing/livekit-peer/peer.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { programPlays, tone } from './lib/hearing.mjs';
import { concealedShare, receivedAudio } from './lib/receive-stats.mjs';
import { mediaTests } from './lib/setup.mjs';
import { toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const PROGRAM_TONE = 440;
const PEER_TONE = 660;
const ROTATIONS = 10;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
const { chat, home, appdata, atEnd } = await mediaTests({ home: 'qm-program-peer-' });
givePeerAnInterface();
const env = programEnv(home, toneWav(PROGRAM_TONE));

let program;
let page;
let peer;
let users;
let lounge;
let joined;
const programLog = [];

atEnd(async () => {
  await peer?.stop();
  page?.close();
  await program?.stop();
});

before(async () => {
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  users = {
    alice: await chat.control('POST', '/users', { username: 'alice', password: PASSWORD }),
    bob: await chat.control('POST', '/users', { username: 'bob', password: PASSWORD }),
  };
  const { channels } = await chat.control('POST', '/spaces', { ownerId: users.alice.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.bob.id] });
  lounge = channels[0].id;
  peer = startPeer({ name: 'bob' });
});

after(() => peer?.stop());

const logText = () => [...programLog.map(({ line }) => line), ...(peer?.events ?? []).map((e) => `client ${JSON.stringify(e)}`)].join('\n');
const repairs = () => programLog.filter(({ line }) => /^voice (encryption_error|heal_)/.test(line)).map(({ line }) => line);

/** What the client hears of the program once `check` holds, or the last reading after `ms`. */
async function peerHears(check, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await peer.call('heard'))[users.alice.id];
    if (last && check(last)) return last;
    await sleep(200);
  }
  return last;
}

async function peerEpoch(epoch, ms = 15_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if ((await peer.call('epoch')).epoch >= epoch) return true;
    await sleep(100);
  }
  return false;
}

describe('the program and an independent LiveKit client', () => {
  it('hear each other in the encrypted room, the key exchanged through the server', { timeout: 240_000 }, async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', 'peer-check'], appdata, env }));
    await watchVoiceLog(page, programLog);
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await clickVoice(page, 'Hall', 'Lounge');
    // The program created the room's first key; the client's device gets it sealed on request.
    joined = await peer.call('join', { server: chat.origin, username: 'bob', password: PASSWORD, channelId: lounge, tone: PEER_TONE });

    const heard = await peerHears(tone(PROGRAM_TONE));
    assert.ok(heard && tone(PROGRAM_TONE)(heard), `the client hears the program's tone: ${JSON.stringify(heard)}\n${logText()}`);
    const share = await programPlays(PEER_TONE);
    assert.ok(share > 0.5, `the program plays the client's tone: share ${share}\n${logText()}`);
  });

  it(`go on hearing each other across ${ROTATIONS} rotations led by either side, and the program repairs nothing`, { timeout: 400_000 }, async () => {
    assert.ok(joined, 'the client joined');
    for (let epoch = joined.epoch + 1; epoch <= joined.epoch + ROTATIONS; epoch++) {
      // The client rotates at once when it leads; otherwise the program's rotation (after its
      // random delay) is the only one.
      const lead = epoch % 2 === 0 ? 'lead' : 'follow';
      await peer.call('rotateMode', { mode: lead });
      await chat.control('POST', `/e2ee/${joined.containerId}/rotation`);
      assert.ok(await peerEpoch(epoch), `the client reached epoch ${epoch}\n${logText()}`);
      // Keys two epochs back are gone on the client: the program is heard only with a recent one.
      await peer.call('forget', { below: epoch - 1 });
      const heard = await peerHears(tone(PROGRAM_TONE));
      assert.ok(heard && tone(PROGRAM_TONE)(heard), `epoch ${epoch} (client ${lead}s): the client hears the program: ${JSON.stringify(heard)}\n${logText()}`);
      const before = await receivedAudio(page);
      const share = await programPlays(PEER_TONE);
      const after = await receivedAudio(page);
      assert.ok(share > 0.5, `epoch ${epoch} (client ${lead}s): the program plays the client's tone: share ${share}, ${JSON.stringify({ concealed: concealedShare(before, after), before, after })}\n${logText()}`);
    }
    // The program encrypts with the newest key: with every older one gone it is still heard.
    await sleep(1000);
    await peer.call('forget', { below: joined.epoch + ROTATIONS });
    await sleep(1500);
    const heard = await peerHears(tone(PROGRAM_TONE));
    assert.ok(heard && tone(PROGRAM_TONE)(heard), `the program at the newest epoch: ${JSON.stringify(heard)}`);
    // The client leads when it rotates before the program's random delay is over; on a loaded
    // machine the program now and then wins that race.
    const led = peer.events.filter((e) => e.event === 'rotated').length;
    assert.ok(led >= 3 && led <= ROTATIONS / 2, `the client led ${led} rotations, the program the others`);
    assert.deepEqual(repairs(), [], logText());
  });
});
