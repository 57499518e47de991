// The real program in a voice channel of the real media server, the program on one side of the fault
// harness's path and the chat server double and the media server on the other: what the voice panel
// says while the join waits on a slow path, and when the system loses its network.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { MEDIA_CONFIG, startMediaServer } from '../../testing/livekit/media-server.mjs';
import { makeTopology } from '../../testing/netfault/netfault.mjs';
import { removeTree, startWithPage } from '../../testing/program/lib/program.mjs';
import { text } from '../../testing/program/lib/ui.mjs';
import { controlOf, startChatServer } from '../e2e/lib/chat-server.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from '../e2e-media/lib/program-voice.mjs';
import { toneWav } from '../e2e-media/lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const MEDIA_PORT = 7880;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const home = mkdtempSync(join(tmpdir(), 'qm-netfault-voice-'));
let net;
let media;
let chat;
let program;
let page;
const log = [];

const panelText = () => page.evaluate(`document.querySelector('.voice-panel')?.innerText ?? ''`);

before(async () => {
  net = await makeTopology({ hosts: { program: 'near', chat: 'far', media: 'far' } });
  const config = net.mediaConfig('media', MEDIA_CONFIG);
  media = await startMediaServer({ config, netns: net.netns('media') });
  chat = await startChatServer(['--media-url', `ws://127.0.0.1:${MEDIA_PORT}`, '--media-config', config], { wrap: net.wrap('chat') });
  const { port } = new URL(chat.origin);
  net.forward('program', port, 'chat');
  net.forward('program', MEDIA_PORT, 'media');
  const control = `http://127.0.0.1:${await net.reach('chat', port)}`;
  const alice = await controlOf(control, 'POST', '/users', { username: 'alice', password: PASSWORD });
  await controlOf(control, 'POST', '/spaces', { ownerId: alice.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }] });

  const env = programEnv(home, toneWav(440));
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  mkdirSync(join(home, 'appdata'));
  ({ program, page } = await startWithPage({ args: ['--profile', 'netfault-voice'], appdata: join(home, 'appdata'), env, netns: net.netns('program') }));
  await watchVoiceLog(page, log);
  await signIn(page, chat.origin, 'alice', PASSWORD);
});

after(async () => {
  page?.close();
  await program?.stop();
  await chat?.stop();
  await media?.stop();
  await net?.close();
  removeTree(home);
});

describe('the voice panel on a bad network', { timeout: 300_000 }, () => {
  it('says it is connecting, not waiting for the key, once the key is here on a slow path', async () => {
    // 1 s round trip: the key and the media server's connection each take a few of them.
    await net.delay(500, 0);
    const samples = [];
    const since = performance.now();
    await clickVoice(page, 'Hall', 'Lounge');
    for (const deadline = since + 90_000; performance.now() < deadline; await sleep(100)) {
      const shown = await panelText();
      samples.push({ at: performance.now(), shown });
      if (log.some(({ line }) => line.startsWith('voice connected'))) break;
    }
    await net.delay(0, 0);
    const key = log.find(({ line }) => line.startsWith('voice key'));
    const connected = log.find(({ line }) => line.startsWith('voice connected'));
    assert.ok(key && connected, `the key and the connection came: ${log.map(({ line }) => line).join(' | ')}`);
    console.log(`netfault figure: at 1 s round trip the key came ${((key.at - since) / 1000).toFixed(1)} s after the click, voice connected at ${((connected.at - since) / 1000).toFixed(1)} s`);
    // A frame or two for the panel to follow the status.
    const afterKey = samples.filter(({ at }) => at > key.at + 300 && at < connected.at);
    assert.ok(afterKey.length > 0, 'the panel was looked at between the key and the connection');
    for (const { shown } of afterKey) {
      assert.ok(!shown.includes(text('voice.waitingKey')), `after the key the panel read: ${shown}`);
      assert.ok(shown.includes(text('voice.connecting')), `after the key the panel read: ${shown}`);
    }
  });

  it('says the connection to the voice server is lost when the system goes offline, blaming no member', async () => {
    for (const deadline = performance.now() + 30_000; !(await panelText()).includes(text('voice.connected')); await sleep(200)) {
      assert.ok(performance.now() < deadline, 'voice connected again after the slow path');
    }
    net.offline('program', true);
    const since = performance.now();
    let seconds = null;
    try {
      for (const deadline = since + 30_000; performance.now() < deadline; await sleep(200)) {
        const shown = await panelText();
        assert.ok(!shown.includes(text('voice.healing')), `the panel blamed a member: ${shown}`);
        if (seconds === null && shown.includes(text('voice.connectionLost'))) seconds = (performance.now() - since) / 1000;
        // Watched a while longer: the repair hint must not take its place.
        if (seconds !== null && performance.now() - since > 20_000) break;
      }
    } finally {
      net.offline('program', false);
    }
    assert.ok(seconds !== null, 'the panel said the voice connection is lost');
    console.log(`netfault figure: voice panel said the connection is lost ${seconds.toFixed(1)} s after the system went offline`);
    assert.ok(seconds <= 10, `lost connection shown after ${seconds} s`);
  });
});
