// The real program and its chat server double in network namespaces of their own, the path between
// them failing (testing/netfault): how soon the program shows that the connection is gone, and how
// soon chat is live again after the machine slept while the network was cut. Each figure is printed.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freeze, makeTopology, thaw } from '../../testing/netfault/netfault.mjs';
import { removeTree, startWithPage } from '../../testing/program/lib/program.mjs';
import { clickButton, text, waitUntil } from '../../testing/program/lib/ui.mjs';
import { controlOf, startChatServer } from '../e2e/lib/chat-server.mjs';
import { signIn } from '../e2e-media/lib/program-voice.mjs';

const PASSWORD = 'long enough pw';
// How long the machine sleeps; a heartbeat interval is 10 s, so anything past 20 s is a sleep to it.
const SLEEP_MS = Number(process.env.QM_NETFAULT_SLEEP_S ?? 120) * 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const home = mkdtempSync(join(tmpdir(), 'qm-netfault-connection-'));
let net;
let chat;
let program;
let page;
let control;
let bob;
let channelId;

const banner = () => page.evaluate(`document.body.innerText.includes(${JSON.stringify(text('conn.offline'))})`);
const panelStatus = () => page.evaluate(`document.querySelector('.user-panel .sub')?.textContent ?? ''`);
const presenceDot = () => page.evaluate(`document.querySelector('.user-panel .me')?.innerHTML ?? ''`);

/** Polls `check` in the page until it holds; answers the seconds it took from `since`. */
async function secondsUntil(check, since, what, timeoutMs = 60_000) {
  for (const deadline = since + timeoutMs; !(await check()); await sleep(100)) {
    if (performance.now() > deadline) throw new Error(`${what} did not come within ${timeoutMs / 1000} s`);
  }
  return (performance.now() - since) / 1000;
}

async function post(content) {
  const response = await fetch(`${control}/api/v1/channels/${channelId}/messages`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${bob.token}` },
    body: JSON.stringify({ content, nonce: String(Date.now()) }),
  });
  assert.ok(response.ok, `bob's message: ${response.status} ${await response.text()}`);
}

const shows = (content) => () => page.evaluate(`document.body.innerText.includes(${JSON.stringify(content)})`);

async function back() {
  await waitUntil(page, `!document.body.innerText.includes(${JSON.stringify(text('conn.offline'))}) && !document.body.innerText.includes(${JSON.stringify(text('conn.reconnecting'))})`, 'the connection back', 90_000);
}

before(async () => {
  net = await makeTopology({ hosts: { program: 'near', chat: 'far' } });
  chat = await startChatServer([], { wrap: net.wrap('chat') });
  const { port } = new URL(chat.origin);
  net.forward('program', port, 'chat');
  control = `http://127.0.0.1:${await net.reach('chat', port)}`;
  const alice = await controlOf(control, 'POST', '/users', { username: 'alice', password: PASSWORD });
  const bobUser = await controlOf(control, 'POST', '/users', { username: 'bob', password: PASSWORD });
  const { channels } = await controlOf(control, 'POST', '/spaces', { ownerId: alice.id, name: 'Hall', memberIds: [bobUser.id], channels: [{ kind: 'text', name: 'general' }] });
  channelId = channels[0].id;
  const login = await fetch(`${control}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'bob', password: PASSWORD, deviceName: 'bob', devicePublicKey: 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=' }),
  });
  bob = await login.json();

  const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  mkdirSync(join(home, 'appdata'));
  ({ program, page } = await startWithPage({ args: ['--profile', 'netfault'], appdata: join(home, 'appdata'), env, netns: net.netns('program') }));
  await signIn(page, chat.origin, 'alice', PASSWORD);
  await clickButton(page, 'Hall');
  await clickButton(page, 'general');
  await post('hello before');
  await secondsUntil(shows('hello before'), performance.now(), 'the first message');
});

after(async () => {
  page?.close();
  await program?.stop();
  await chat?.stop();
  await net?.close();
  removeTree(home);
});

describe('a network that goes away', { timeout: 600_000 }, () => {
  it('shows the no-connection banner and "Offline" within 10 s of the system going offline', async () => {
    const online = await presenceDot();
    net.offline('program', true);
    const since = performance.now();
    try {
      const seconds = await secondsUntil(banner, since, 'the banner');
      console.log(`netfault figure: banner ${seconds.toFixed(1)} s after the system went offline`);
      assert.ok(seconds <= 10, `banner after ${seconds} s`);
      assert.equal(await panelStatus(), text('status.offline'));
      assert.notEqual(await presenceDot(), online, 'the presence dot changes from online');
    } finally {
      net.offline('program', false);
    }
    await back();
  });

  it('shows the no-connection banner within 20 s of a partition', async () => {
    net.partition(true);
    const since = performance.now();
    try {
      const seconds = await secondsUntil(banner, since, 'the banner');
      console.log(`netfault figure: banner ${seconds.toFixed(1)} s after the partition began`);
      assert.ok(seconds <= 20, `banner after ${seconds} s`);
    } finally {
      net.partition(false);
    }
    await back();
  });

  it(`has chat live within 5 s of waking from a ${SLEEP_MS / 1000} s sleep with the network cut`, async () => {
    net.partition(true);
    const frozen = freeze(program.child.pid);
    try {
      await post('said while asleep');
      await sleep(SLEEP_MS);
    } finally {
      net.partition(false);
      thaw(frozen);
    }
    const since = performance.now();
    await post('said after waking');
    const seconds = await secondsUntil(shows('said after waking'), since, 'the message after waking', 90_000);
    console.log(`netfault figure: chat live ${seconds.toFixed(1)} s after waking from ${SLEEP_MS / 1000} s asleep`);
    assert.ok(await shows('said while asleep')(), 'the message sent during the sleep is there too');
    assert.ok(seconds <= 5, `chat live after ${seconds} s`);
  });
});
