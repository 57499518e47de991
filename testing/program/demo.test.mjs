// `make run` as a new user meets it: scripts/run-local starts the demo server and the real program
// with the invite link, stops the server when the program quits, hands the invite over only until
// someone registered, and starts afresh on request, forgetting the demo's sign-in in the keyring.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { connectPage, removeTree } from './lib/program.mjs';
import { fieldValue, text } from './lib/ui.mjs';

const RUN_LOCAL = fileURLToPath(new URL('../../scripts/run-local', import.meta.url));
const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';

const home = mkdtempSync(join(tmpdir(), 'qm-demo-run-'));
const demoDir = join(home, 'demo');
mkdirSync(join(home, 'run'), { mode: 0o700 });
// Each run-local with everything it started, so that a failed check leaves nothing running (a
// leftover demo would hold the media server's port and the profile for the next check).
const runs = new Set();
after(() => {
  for (const child of runs) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  removeTree(home);
});

// The program opens its debugging port seconds after the port is chosen (the demo's servers start
// first). Ports of the system's ephemeral range, which freePort hands out to every other check,
// could be taken by another check's program meanwhile; one below that range cannot.
async function quietPort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const probe = createServer();
      probe.once('error', () => resolve(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
}

/** One `scripts/run-local` run with remote debugging; answers the printed addresses and the page. */
const demoEnv = (debugPort) => ({
  ...process.env,
  QM_DEMO_DIR: demoDir,
  QM_DEMO_PORT: '0',
  QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
  XDG_RUNTIME_DIR: join(home, 'run'),
  XDG_CONFIG_HOME: join(home, 'config'),
  LANG: 'en_US.UTF-8',
  LANGUAGE: 'en',
  LC_ALL: '',
});

async function runLocal(args = []) {
  const port = await quietPort();
  const env = demoEnv(port);
  const child = spawn(RUN_LOCAL, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  runs.add(child);
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  let gone = false;
  const exited = new Promise((resolve) => child.once('exit', (code) => ((gone = true), runs.delete(child), resolve(code))));
  const printed = (label) => new RegExp(`^${label}: (\\S+)$`, 'm').exec(out)?.[1];
  try {
    // The program starts after the addresses are printed; a page found before then on the chosen
    // port would be another program's.
    for (let i = 0; !printed('Invite link') && !printed('Demo server'); i++) {
      if (gone || i === 600) throw new Error('run-local printed no demo server address');
      await new Promise((r) => setTimeout(r, 100));
    }
    const page = await connectPage(port);
    const profile = await page.evaluate(`qmShell.invoke('app_info', {}).then((i) => i.profile)`);
    if (profile !== 'demo') throw new Error(`the page on port ${port} belongs to another program (profile ${profile})`);
    return { page, exited, origin: printed('Demo server'), invite: printed('Invite link'), output: () => out };
  } catch (error) {
    console.error(out);
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    throw error;
  }
}

async function quit(run) {
  run.page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
  const code = await run.exited;
  run.page.close();
  assert.equal(code, 0, run.output());
}

const serverAnswers = (origin) => fetch(`${origin}/api/v1/info`).then(() => true, () => false);

function vaultLookup(target) {
  return new Promise((resolve) => execFile('secret-tool', ['lookup', 'target', target], (error, stdout) => resolve(error ? null : stdout)));
}

describe('the local demo', () => {
  let origin;

  test('the first start hands the invite to the client, and quitting it stops the server', async () => {
    const run = await runLocal();
    origin = run.origin;
    assert.match(run.invite, new RegExp(`^${origin}/invite/[A-Za-z0-9]{8,32}$`));
    assert.equal(await run.page.evaluate(`qmShell.invoke('app_info', {}).then((i) => i.profile)`), 'demo');
    // The page got the link: the server step shows it, ready to continue to that server.
    assert.equal(await fieldValue(run.page, text('server.address')), run.invite);

    const code = run.invite.split('/').pop();
    const body = { inviteCode: code, username: 'demo.user', password: 'a long demo password', deviceName: 'test', devicePublicKey: KEY };
    const joined = await fetch(`${origin}/api/v1/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    assert.equal(joined.status, 200);
    await quit(run);
    assert.equal(await serverAnswers(origin), false);
    const saved = JSON.parse(readFileSync(join(demoDir, 'chat-server.json'), 'utf8'));
    assert.deepEqual(saved.users.map((u) => u.username), ['demo.user']);
  });

  test('once someone registered, the next start keeps the address and hands over no invite', async () => {
    const run = await runLocal();
    assert.equal(run.origin, origin);
    assert.equal(await fieldValue(run.page, text('server.address')), '');
    // A session as the client stores it, for the fresh start below to forget.
    const json = JSON.stringify({ server: origin, token: 'x'.repeat(20), userId: '1', deviceId: '2' });
    await run.page.evaluate(`qmShell.invoke('session_set', ${JSON.stringify({ server: origin, json })})`);
    assert.equal(await vaultLookup(`Quillmarch/demo/${new URL(origin).host}/session`), json);
    await quit(run);
  });

  test('a second start while the demo runs hidden shows its window and leaves its servers alone', async () => {
    const run = await runLocal();
    const port = readFileSync(join(demoDir, 'port'), 'utf8');
    const visible = () => run.page.evaluate(`qmShell.invoke('plugin:window|is_visible', {})`);
    const waitVisible = async (want) => {
      for (let i = 0; i < 100 && (await visible()) !== want; i++) await new Promise((r) => setTimeout(r, 50));
      return visible();
    };
    await run.page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`);
    await run.page.evaluate(`qmShell.invoke('plugin:window|close', {})`);
    assert.equal(await waitVisible(false), false);

    const again = (args) =>
      new Promise((resolve) => {
        const env = demoEnv(0);
        delete env.QTWEBENGINE_REMOTE_DEBUGGING;
        execFile(RUN_LOCAL, args, { env, timeout: 60000 }, (error, stdout, stderr) =>
          resolve({ code: error ? (error.code ?? -1) : 0, out: stdout + stderr }),
        );
      });
    const second = await again([]);
    assert.equal(second.code, 0, second.out);
    assert.match(second.out, /already running/);
    assert.equal(await waitVisible(true), true);
    // Starting afresh under a running demo is refused and forgets nothing.
    const fresh = await again(['--fresh']);
    assert.equal(fresh.code, 1, fresh.out);
    assert.equal(readFileSync(join(demoDir, 'port'), 'utf8'), port);
    assert.equal(await serverAnswers(run.origin), true);
    assert.deepEqual(JSON.parse(readFileSync(join(demoDir, 'chat-server.json'), 'utf8')).users.map((u) => u.username), ['demo.user']);
    await quit(run);
  });

  test('a fresh start forgets the accounts, the client data and the sign-in in the keyring', async () => {
    const before = JSON.parse(readFileSync(join(demoDir, 'chat-server.json'), 'utf8')).inviteCode;
    const run = await runLocal(['--fresh']);
    assert.equal(await vaultLookup(`Quillmarch/demo/${new URL(origin).host}/session`), null);
    assert.notEqual(run.invite.split('/').pop(), before);
    assert.equal(await fieldValue(run.page, text('server.address')), run.invite);
    await quit(run);
    assert.deepEqual(JSON.parse(readFileSync(join(demoDir, 'chat-server.json'), 'utf8')).users, []);
  });
});
