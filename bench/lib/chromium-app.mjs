// Debian's Chromium as an app window (`--app`) on a page, with the DevTools protocol on loopback so
// a benchmark can drive that page as it drives the program's.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Cdp } from '../../testing/program/lib/program.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function devtoolsPort(profile) {
  for (let i = 0; i < 400; i++) {
    try {
      return Number(readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0]);
    } catch {
      await sleep(25);
    }
  }
  throw new Error('chromium never opened its debugging port');
}

/** Starts chromium --app=url; `page()` connects to the app's page, `stop()` ends it and removes its profile. */
export async function startChromiumApp(url, { extraFlags = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'qm-chromium-'));
  const flags = [
    `--app=${url}`,
    `--user-data-dir=${profile}`,
    '--remote-debugging-port=0',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    ...extraFlags,
  ];
  if (process.getuid() === 0) flags.push('--no-sandbox');
  const child = spawn('/usr/bin/chromium', flags, { stdio: 'ignore' });
  const exited = new Promise((r) => child.once('exit', r));
  const port = await devtoolsPort(profile);
  return {
    child,
    port,
    async page() {
      for (let i = 0; i < 400; i++) {
        const targets = await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.json()).catch(() => []);
        const target = targets.find((t) => t.type === 'page' && t.url.startsWith(url.replace(/[^/]*$/, '')));
        if (target) return Cdp.connect(target.webSocketDebuggerUrl);
        await sleep(25);
      }
      throw new Error('the app page never appeared');
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
