// A desktop session that ends (logout) sends its programs SIGTERM, as `kill` does; a closed
// terminal sends SIGHUP. Either ends the program as its own Quit does: the page is told (it leaves
// voice and writes what is pending), the window's place is saved, the exit code is 0, and the next
// start opens where the window was.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { removeTree, startWithPage } from './lib/program.mjs';

const PROFILE = 'session-end';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) =>
  new Promise((resolve, reject) =>
    execFile('xdotool', args, { timeout: 5000 }, (error, stdout) => (error ? reject(error) : resolve(String(stdout)))));

describe('the end of a session', () => {
  const appdata = mkdtempSync(join(tmpdir(), 'qm-session-end-'));
  const dataDir = join(appdata, 'Quillmarch', PROFILE);
  let running = null;

  after(async () => {
    running?.page.close();
    await running?.program.stop();
    removeTree(appdata);
  });

  const start = async () => {
    running = await startWithPage({ args: ['--profile', PROFILE], appdata });
    return running;
  };
  const bounds = async (page) => {
    const position = await page.evaluate(`qmShell.invoke('plugin:window|outer_position', {})`);
    const size = await page.evaluate(`qmShell.invoke('plugin:window|outer_size', {})`);
    return [position.x, position.y, size.width, size.height];
  };
  const waitBounds = async (page, want) => {
    for (let i = 0; i < 100 && JSON.stringify(await bounds(page)) !== JSON.stringify(want); i++) await sleep(50);
    return bounds(page);
  };

  for (const [signal, place] of [['SIGTERM', [100, 150, 1000, 700]], ['SIGHUP', [260, 90, 1100, 720]]]) {
    test(`${signal} saves the window's place, tells the page and exits with code 0`, async () => {
      const { program, page } = await start();
      // Moved and sized as a user would, through the display.
      const [x, y, w, h] = place;
      const [window] = (await xdotool('search', '--onlyvisible', '--pid', String(program.child.pid), '--name', '^Quillmarch$'))
        .split('\n').filter(Boolean);
      assert.ok(window, 'the program shows its window');
      await xdotool('windowsize', window, String(w), String(h), 'windowmove', window, String(x), String(y));
      assert.deepEqual(await waitBounds(page, place), place);
      await page.evaluate(`qmShell.listen('quit-requested', () =>
        qmShell.invoke('log_write', { level: 'info', message: 'page told of the quit' })); true`);

      program.child.kill(signal);
      const ended = await Promise.race([program.exited, sleep(6000).then(() => null)]);
      page.close();
      assert.deepEqual(ended, { code: 0, signal: null });
      assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'window.json'), 'utf8')), { x, y, w, h, maximized: false });
      assert.match(readFileSync(join(dataDir, 'logs', 'quillmarch.log'), 'utf8'), /page told of the quit/);
      await program.stop();

      const again = await start();
      assert.deepEqual(await waitBounds(again.page, place), place);
      again.page.close();
      await again.program.stop();
      running = null;
    });
  }
});
