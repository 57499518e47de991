// `make run` with everything built, to a usable window (target 1.5 s). Usable: the page shows what a
// user acts on first and has drawn a frame of it: the server step with the demo's invite link in
// its address field (a new user's first start), or, once signed in, the demo space's channel list
// (the session resumed). Time runs from starting make to that frame; "server" is when run-local
// printed the chat server's address, "page" when the page's debugging target appeared.
//
//   scripts/with-services node bench/make-run.mjs [--runs 5]     (after `make run` built once)
//
// The demo keeps its data in a folder of its own, so the user's build/demo is left alone.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { Cdp, freePort, removeTree } from '../testing/program/lib/program.mjs';
import { signIn } from '../web/e2e-media/lib/program-voice.mjs';
import { figure, loadBound, waitUntil } from './lib/load.mjs';

const { values: opts } = parseArgs({ options: { runs: { type: 'string', default: '5' } } });
const RUNS = Number(opts.runs);
const ROOT = fileURLToPath(new URL('..', import.meta.url));
const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const PASSWORD = 'a long demo password';

const home = mkdtempSync(join(tmpdir(), 'qm-bench-make-run-'));
mkdirSync(join(home, 'run'), { mode: 0o700 });

const USABLE = `(() => {
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  if ([...document.querySelectorAll('input')].some((el) => shown(el) && el.value.includes('/invite/'))) return 'server step';
  if ([...document.querySelectorAll('.channels button, .channels a')].some((el) => shown(el) && el.textContent.includes('general'))) return 'signed in';
  return null;
})()`;

async function pageTarget(port) {
  const targets = await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.json(), () => []);
  return targets.find((t) => t.type === 'page' && t.url.startsWith('qmshell://'));
}

/** One `make run`: answers its times, the screen it reached and the page (the run goes on). */
async function makeRun() {
  const port = await freePort();
  const env = {
    ...process.env,
    QM_DEMO_DIR: join(home, 'demo'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_CONFIG_HOME: join(home, 'config'),
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en',
    LC_ALL: '',
  };
  const started = performance.now();
  const make = spawn('make', ['--no-print-directory', 'run', 'JOBS=3'], { cwd: ROOT, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  let serverAt = null;
  make.stdout.on('data', (d) => {
    out += d;
    if (serverAt === null && /^Demo server: /m.test(out)) serverAt = performance.now() - started;
  });
  make.stderr.on('data', (d) => (out += d));
  const exited = new Promise((done) => make.once('exit', done));
  try {
    const target = await waitUntil(() => pageTarget(port), 30_000, { everyMs: 10, what: 'no page' });
    const pageAt = performance.now() - started;
    const page = await Cdp.connect(target.webSocketDebuggerUrl);
    const screen = await waitUntil(() => page.evaluate(USABLE).catch(() => null), 30_000, { everyMs: 10, what: 'the window never became usable' });
    await page.evaluate('new Promise((drawn) => requestAnimationFrame(() => drawn(true)))');
    const usableAt = performance.now() - started;
    const origin = /^Demo server: (\S+)/m.exec(out)?.[1];
    const invite = /^Invite link: (\S+)/m.exec(out)?.[1];
    return { usableAt, serverAt, pageAt, screen, page, origin, invite, quit: () => quit(page, exited, make) };
  } catch (error) {
    console.error(out);
    process.kill(-make.pid, 'SIGKILL');
    throw error;
  }
}

async function quit(page, exited, make) {
  page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
  const timer = setTimeout(() => process.kill(-make.pid, 'SIGKILL'), loadBound(15_000));
  await exited;
  clearTimeout(timer);
  page.close();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (t) => `${t.toFixed(0)} ms`;

async function series(label, prepare) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await makeRun();
    figure(`  ${label} run ${i + 1}: usable ${ms(run.usableAt)} (${run.screen}; server ${ms(run.serverAt ?? NaN)}, page ${ms(run.pageAt)})`);
    runs.push(run);
    if (prepare && i === RUNS - 1) await prepare(run);
    await run.quit();
  }
  figure(`  ${label}: median ${ms(median(runs.map((r) => r.usableAt)))} to a usable window (target 1500 ms, ${(median(runs.map((r) => r.usableAt)) / 1500).toFixed(2)}×)`);
}

try {
  figure('make run, everything built, to a usable window');
  // A new user's start (nobody registered): the invite leads to the server step. The last run
  // registers and signs in, so that the next starts resume the session.
  await series('first start', async (run) => {
    const body = { inviteCode: run.invite.split('/').pop(), username: 'bench.user', password: PASSWORD, deviceName: 'bench', devicePublicKey: KEY };
    const answer = await fetch(`${run.origin}/api/v1/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    if (answer.status !== 200) throw new Error(`registration failed: ${answer.status}`);
    await signIn(run.page, run.origin, 'bench.user', PASSWORD);
    await waitUntil(() => run.page.evaluate(USABLE).then((s) => s === 'signed in'), 30_000, { what: 'sign-in never showed the space' });
  });
  await series('signed in', null);
} finally {
  removeTree(home);
}
