// The real program, started twice on one profile: the second start hands its arguments to the
// running instance and ends without a window or tray icon of its own, also while other local
// processes hold connections to the instance's socket without finishing their message; another
// profile still runs beside it.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createConnection } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connectPage, removeTree, startProgram, startWithPage } from './lib/program.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const home = mkdtempSync(join(tmpdir(), 'qm-instance-'));
const env = { XDG_RUNTIME_DIR: join(home, 'run') };
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const appdata = join(home, 'appdata');
mkdirSync(appdata);

// The exit of a start that should end by itself, or null when it keeps running past the limit.
async function exitOf(program, limitMs = 15000) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), limitMs)));
  const exit = await Promise.race([program.exited, late]);
  clearTimeout(timer);
  return exit;
}

describe('one running instance per profile', () => {
  let first;
  let page;

  before(async () => {
    ({ program: first, page } = await startWithPage({ args: ['--profile', 'demo'], env, appdata }));
  });

  after(async () => {
    page?.close();
    await first?.stop();
    removeTree(home);
  });

  const visible = () => page.evaluate(`qmShell.invoke('plugin:window|is_visible', {})`);
  const waitVisible = async (want) => {
    for (let i = 0; i < 100 && (await visible()) !== want; i++) await sleep(50);
    return visible();
  };

  test('a second start of the running profile ends and the first shows its window', async () => {
    assert.equal(await waitVisible(true), true);
    await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`);
    await page.evaluate(`qmShell.invoke('plugin:window|close', {})`);
    assert.equal(await waitVisible(false), false);
    await page.evaluate(`window.__links = []; qmShell.listen('deep-link', (url) => window.__links.push(url)).then(() => true)`);

    const second = await startProgram({
      args: ['--profile', 'demo', 'quillmarch://invite/127.0.0.1:8787/abcdefgh'],
      env,
      appdata,
    });
    const exit = await exitOf(second);
    const output = second.output();
    await second.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, output);
    assert.equal(await waitVisible(true), true);
    for (let i = 0; i < 100 && (await page.evaluate('window.__links.length')) === 0; i++) await sleep(50);
    assert.deepEqual(await page.evaluate('window.__links'), ['http://127.0.0.1:8787/invite/abcdefgh']);
    assert.equal(first.child.exitCode, null);
  });

  test('peers that say nothing, or a byte now and then, keep neither a start nor its invite from it', async () => {
    const socket = join(env.XDG_RUNTIME_DIR, 'quillmarch-instance-demo.sock');
    const open = () =>
      new Promise((resolve, reject) => {
        const peer = createConnection(socket, () => resolve(peer));
        peer.once('error', reject);
      });
    const peers = [];
    const trickler = await open();
    peers.push(trickler);
    // The start of a well-formed header, a byte every 1.5 s: never a whole message.
    const header = Buffer.from('QMSI\x10\x00\x00\x00', 'latin1');
    let sent = 0;
    const sendByte = () => trickler.write(Buffer.from([header[sent++ % header.length]]));
    sendByte();
    const trickle = setInterval(sendByte, 1500);
    for (let i = 0; i < 8; i++) peers.push(await open());
    for (const peer of peers) peer.on('error', () => {});
    await sleep(200);
    await page.evaluate('window.__links = []');

    const second = await startProgram({
      args: ['--profile', 'demo', 'quillmarch://invite/chat.example.org/Stuck123'],
      env,
      appdata,
    });
    const exit = await exitOf(second);
    const handOver = Number(process.hrtime.bigint() - second.started) / 1e6;
    const output = second.output();
    await second.stop();
    clearInterval(trickle);
    for (const peer of peers) peer.destroy();
    console.log(`second start handed over and ended ${handOver.toFixed(0)} ms after it was started`);
    assert.deepEqual(exit, { code: 0, signal: null }, output);
    assert.ok(handOver < 2500, `the hand-over took ${handOver.toFixed(0)} ms`);
    for (let i = 0; i < 100 && (await page.evaluate('window.__links.length')) === 0; i++) await sleep(50);
    assert.deepEqual(await page.evaluate('window.__links'), ['https://chat.example.org/invite/Stuck123']);
  });

  test('another profile on the same data folder runs beside it', async () => {
    const other = await startProgram({ args: ['--profile', 'work'], env, appdata });
    try {
      const otherPage = await connectPage(other.port);
      assert.equal(await otherPage.evaluate(`qmShell.invoke('app_info', {}).then((i) => i.profile)`), 'work');
      otherPage.close();
      assert.equal(other.child.exitCode, null);
    } finally {
      await other.stop();
    }
  });
});
