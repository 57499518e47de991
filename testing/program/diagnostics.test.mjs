// The real program's health figures and report file: its whole process tree (the web engine's helper
// processes included), the system and engine versions, and the report in the user's Downloads folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { release, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { removeTree, startWithPage } from './lib/program.mjs';

describe('quillmarch diagnostics', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-home-'));
  const downloads = join(home, 'Fetched');
  let program;
  let page;

  before(async () => {
    mkdirSync(join(home, '.config'));
    writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
    // A runtime folder of its own keeps this instance apart from a program another test runs meanwhile.
    mkdirSync(join(home, 'run'), { mode: 0o700 });
    ({ program, page } = await startWithPage({
      env: { HOME: home, XDG_CONFIG_HOME: '', XDG_RUNTIME_DIR: join(home, 'run') },
    }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    removeTree(home);
  });

  test('process_stats covers the web engine helpers and measures between calls', async () => {
    const first = await page.evaluate(`qmShell.invoke('process_stats', {})`);
    assert.deepEqual(Object.keys(first), ['workingSet', 'privateBytes', 'cpuPercent', 'processes']);
    assert.ok(first.processes >= 2, JSON.stringify(first));
    assert.ok(first.workingSet > first.processes * 1024 * 1024, JSON.stringify(first));
    assert.ok(first.privateBytes > 0);
    // The sample survives between calls; this one may be the first of the program's life or not.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const second = await page.evaluate(`qmShell.invoke('process_stats', {})`);
    assert.equal(typeof second.cpuPercent, 'number');
    assert.ok(second.cpuPercent >= 0 && second.cpuPercent <= 100);
  });

  test('system_info names the system, the kernel and the engine', async () => {
    const info = await page.evaluate(`qmShell.invoke('system_info', {})`);
    assert.deepEqual(Object.keys(info), ['windows', 'webview2']);
    assert.ok(info.windows.endsWith(` (${release()})`), info.windows);
    assert.match(info.webview2, /^\d+\.\d+\.\d+\.\d+$/);
  });

  test('diagnostics_export saves the redacted report in the Downloads folder', async () => {
    const path = await page.evaluate(`qmShell.invoke('diagnostics_export', {report: 'auth: Bearer abcdef'})`);
    assert.equal(dirname(path), downloads);
    assert.match(path, /\/quillmarch-diagnose-\d{8}-\d{6}\.txt$/);
    const content = readFileSync(path, 'utf8');
    assert.ok(content.startsWith('auth: Bearer ***\n\n----- log -----\n'), content.slice(0, 80));
    const refused = await page.evaluate(
      `qmShell.invoke('diagnostics_export', {report: 'x'.repeat(1048577)}).then(() => 'saved', (e) => e)`,
    );
    assert.equal(refused, 'too_large');
    // Showing the file happened off the UI thread's call; the program is still there and answering.
    assert.equal(program.child.exitCode, null);
    assert.equal((await page.evaluate(`qmShell.invoke('app_info', {})`)).version, '0.1.17');
  });
});
