// The real program signed in to its chat server double across the fault harness's path (program on
// the near side, chat server on the far side), with a member "bob" who writes in the channel the
// program shows; and the three things that happen to a laptop's network, each answering its figure
// in seconds: the system going offline, a partition, and a sleep with the network cut.
// Used by web/e2e-netfault/connection.test.mjs and bench/netfault-connection.mjs.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freeze, makeTopology, thaw } from '../../../testing/netfault/netfault.mjs';
import { removeTree, startWithPage } from '../../../testing/program/lib/program.mjs';
import { clickButton, text, waitUntil } from '../../../testing/program/lib/ui.mjs';
import { controlOf, startChatServer } from '../../e2e/lib/chat-server.mjs';
import { signIn } from '../../e2e-media/lib/program-voice.mjs';

const PASSWORD = 'long enough pw';
const DEVICE_KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` until it holds; answers the seconds since `since` (a performance.now() time). */
export async function secondsUntil(check, since, what, timeoutMs = 60_000) {
  for (const deadline = since + timeoutMs; !(await check()); await sleep(100)) {
    if (performance.now() > deadline) throw new Error(`${what} did not come within ${timeoutMs / 1000} s`);
  }
  return (performance.now() - since) / 1000;
}

export async function startScene(profile = 'netfault') {
  const home = mkdtempSync(join(tmpdir(), `qm-${profile}-`));
  const scene = { home };
  scene.stop = async () => {
    scene.page?.close();
    await scene.program?.stop();
    await scene.chat?.stop();
    await scene.net?.close();
    removeTree(home);
  };
  try {
    const net = (scene.net = await makeTopology({ hosts: { program: 'near', chat: 'far' } }));
    const chat = (scene.chat = await startChatServer([], { wrap: net.wrap('chat') }));
    const { port } = new URL(chat.origin);
    net.forward('program', port, 'chat');
    const control = `http://127.0.0.1:${await net.reach('chat', port)}`;
    const alice = await controlOf(control, 'POST', '/users', { username: 'alice', password: PASSWORD });
    const bob = await controlOf(control, 'POST', '/users', { username: 'bob', password: PASSWORD });
    const { channels } = await controlOf(control, 'POST', '/spaces', { ownerId: alice.id, name: 'Hall', memberIds: [bob.id], channels: [{ kind: 'text', name: 'general' }] });
    const login = await fetch(`${control}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: 'bob', password: PASSWORD, deviceName: 'bob', devicePublicKey: DEVICE_KEY }),
    });
    const { token } = await login.json();
    scene.post = async (content) => {
      const response = await fetch(`${control}/api/v1/channels/${channels[0].id}/messages`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify({ content, nonce: String(Date.now()) }),
      });
      if (!response.ok) throw new Error(`bob's message: ${response.status} ${await response.text()}`);
    };

    const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    mkdirSync(join(home, 'appdata'));
    const started = await startWithPage({ args: ['--profile', profile], appdata: join(home, 'appdata'), env, netns: net.netns('program') });
    scene.program = started.program;
    const page = (scene.page = started.page);
    scene.shows = (content) => () => page.evaluate(`document.body.innerText.includes(${JSON.stringify(content)})`);
    scene.banner = scene.shows(text('conn.offline'));
    const states = JSON.stringify({ offline: text('conn.offline'), reconnecting: text('conn.reconnecting') });
    scene.bannerState = () =>
      page.evaluate(`Object.entries(${states}).find(([, t]) => document.body.innerText.includes(t))?.[0] ?? 'none'`);
    scene.panelStatus = () => page.evaluate(`document.querySelector('.user-panel .sub')?.textContent ?? ''`);
    scene.presence = () => page.evaluate(`document.querySelector('.user-panel .me')?.innerHTML ?? ''`);
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await clickButton(page, 'Hall');
    await clickButton(page, 'general');
    await scene.post('hello before');
    await secondsUntil(scene.shows('hello before'), performance.now(), 'the first message');
    return scene;
  } catch (error) {
    await scene.stop();
    throw error;
  }
}

/** Waits until neither connection banner shows. */
async function connectedAgain(scene) {
  const gone = JSON.stringify([text('conn.offline'), text('conn.reconnecting')]);
  await waitUntil(scene.page, `!${gone}.some((t) => document.body.innerText.includes(t))`, 'the connection back', 120_000);
}

/** The system goes offline (the program's link down): seconds until the banner, and what the user
 *  panel said then; the network comes back before it answers. */
export async function offlineBanner(scene) {
  const online = await scene.presence();
  scene.net.offline('program', true);
  const since = performance.now();
  try {
    const seconds = await secondsUntil(scene.banner, since, 'the banner');
    return { seconds, panel: await scene.panelStatus(), presenceChanged: (await scene.presence()) !== online };
  } finally {
    scene.net.offline('program', false);
    await connectedAgain(scene);
  }
}

/** The path cut while the system sees its network: seconds until the banner. */
export async function partitionBanner(scene) {
  scene.net.partition(true);
  const since = performance.now();
  try {
    return await secondsUntil(scene.banner, since, 'the banner');
  } finally {
    scene.net.partition(false);
    await connectedAgain(scene);
  }
}

/** The machine sleeps `sleepMs` (the program's processes stopped) with the path cut, while bob
 *  writes; then network and program come back together. Seconds until bob's next message shows,
 *  and whether the one written during the sleep is there too. */
export async function wake(scene, sleepMs, round = 0) {
  scene.net.partition(true);
  const frozen = freeze(scene.program.child.pid);
  try {
    await scene.post(`said while asleep ${round}`);
    await sleep(sleepMs);
  } finally {
    scene.net.partition(false);
    thaw(frozen);
  }
  const since = performance.now();
  await scene.post(`said after waking ${round}`);
  // What the connection banner said meanwhile, each change with its time: where the seconds went.
  const banners = [];
  const shown = scene.shows(`said after waking ${round}`);
  const seconds = await secondsUntil(
    async () => {
      const banner = await scene.bannerState();
      if (banners.at(-1)?.banner !== banner) banners.push({ at: (performance.now() - since) / 1000, banner });
      return shown();
    },
    since,
    'the message after waking',
    120_000,
  );
  return { seconds, sleptMessage: await scene.shows(`said while asleep ${round}`)(), banners };
}
