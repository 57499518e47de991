// The real program joining a voice channel whose media server does not run (as when the demo's
// media server died at its start): the chat server double admits the member to a room at an address
// where nothing listens, and the join ends with a notice that names that voice server.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { inLoopbackOnlyNamespace, MEDIA_CONFIG } from '../../testing/livekit/media-server.mjs';
import { freePort, removeTree, startWithPage } from '../../testing/program/lib/program.mjs';
import { startChatServer } from '../e2e/lib/chat-server.mjs';
import { clickVoice, programEnv, signIn } from './lib/program-voice.mjs';
import { toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

assert.ok(inLoopbackOnlyNamespace(), 'voice checks run only through scripts/in-netns');
const home = mkdtempSync(join(tmpdir(), 'qm-voice-unreachable-'));
let chat;
let program;
let page;

after(async () => {
  page?.close();
  await program?.stop();
  await chat?.stop();
  removeTree(home);
});

describe('a voice server that does not answer', () => {
  it('ends the join with a notice naming it', { timeout: 120_000 }, async () => {
    const deadPort = await freePort();
    chat = await startChatServer(['--media-url', `ws://127.0.0.1:${deadPort}`, '--media-config', MEDIA_CONFIG]);
    const alice = await chat.control('POST', '/users', { username: 'alice', password: PASSWORD });
    await chat.control('POST', '/spaces', { ownerId: alice.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }] });

    const env = programEnv(home, toneWav(440));
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    mkdirSync(join(home, 'appdata'));
    ({ program, page } = await startWithPage({ args: ['--profile', 'voice-unreachable'], appdata: join(home, 'appdata'), env }));
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await clickVoice(page, 'Hall', 'Lounge');

    const notice = `The voice server 127.0.0.1:${deadPort} does not answer.`;
    const shown = () => page.evaluate(`document.body.innerText.includes(${JSON.stringify(notice)})`);
    let seen = false;
    for (const deadline = Date.now() + 60_000; !seen && Date.now() < deadline; await sleep(200)) seen = await shown();
    assert.ok(seen, `the notice "${notice}" is shown`);
  });
});
