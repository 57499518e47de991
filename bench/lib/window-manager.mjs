// A small window manager on the services' display, for the benchmarks that hide a browser window:
// without one, a minimized or unmapped Chromium window keeps its page "visible", so the browser
// never does what it does for a hidden window. jwm with an empty configuration: no panel, no tray.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitUntil } from './load.mjs';

const managed = () => {
  try {
    return /window id #/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
  } catch {
    return false;
  }
};

/** Starts jwm and waits until it manages the display; `stop()` ends it. */
export async function startWindowManager() {
  const folder = mkdtempSync(join(tmpdir(), 'qm-bench-wm-'));
  const config = join(folder, 'jwmrc');
  writeFileSync(config, '<?xml version="1.0"?>\n<JWM></JWM>\n');
  const wm = spawn('jwm', ['-f', config], { stdio: 'ignore' });
  const failed = new Promise((_, fail) => wm.once('error', (error) => fail(new Error(`jwm did not start (scripts/packages.txt lists it): ${error.message}`))));
  const ready = waitUntil(managed, 5000, { what: 'jwm never managed the display' });
  await Promise.race([ready, failed]);
  return {
    stop() {
      wm.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
