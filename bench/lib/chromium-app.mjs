// Debian's Chromium showing a page as an app window (headful, on the services' display), driven
// over its DevTools port on loopback: the browser the benchmarks measure the program against.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Cdp, freePort } from '../../testing/program/lib/program.mjs';
import { endWithHelpers } from '../../testing/program/lib/process-tree.mjs';
import { waitUntil } from './load.mjs';

/** Starts Chromium on `url` with `flags` beside the usual ones and `env` over ours; answers the
 *  process, its page, its profile folder and its DevTools port. */
export async function launchChromiumApp(url, flags, env = {}) {
  const debugPort = await freePort();
  const profile = mkdtempSync(join(tmpdir(), 'qm-bench-chromium-'));
  const args = [`--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${debugPort}`, '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...flags];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const chromium = spawn('/usr/bin/chromium', args, { stdio: 'ignore', env: { ...process.env, ...env } });
  const app = await waitUntil(async () => {
    const targets = await fetch(`http://127.0.0.1:${debugPort}/json/list`).then((r) => r.json(), () => []);
    const target = targets.find((t) => t.type === 'page' && t.url.startsWith(url));
    return target && Cdp.connect(target.webSocketDebuggerUrl);
  }, 20_000, { everyMs: 100, what: 'chromium showed no page' });
  return { chromium, app, profile, debugPort };
}

/** Minimizes chromium's window through the DevTools protocol, as a user would (a window manager
 *  must run: without one the window stays as it was). */
export async function minimizeWindow(debugPort) {
  const version = await fetch(`http://127.0.0.1:${debugPort}/json/version`).then((r) => r.json());
  const browser = await Cdp.connect(version.webSocketDebuggerUrl);
  try {
    const { targetInfos } = await browser.send('Target.getTargets');
    for (const target of targetInfos.filter((t) => t.type === 'page')) {
      const { windowId } = await browser.send('Browser.getWindowForTarget', { targetId: target.targetId });
      await browser.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
    }
  } finally {
    browser.close();
  }
}

/** The same as a handle: `page()` answers the app's page, `stop()` ends chromium and removes its profile. */
export async function startChromiumApp(url, { extraFlags = [] } = {}) {
  const { chromium, app, profile, debugPort } = await launchChromiumApp(url, extraFlags);
  return {
    child: chromium,
    page: async () => app,
    minimize: () => minimizeWindow(debugPort),
    stop: () => endBrowser(chromium, profile),
  };
}

/** Ends a browser and the helpers it started, then removes its profile folder, which the helpers
 *  write into until they are gone. */
export async function endBrowser(child, folder) {
  await endWithHelpers(child);
  rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
