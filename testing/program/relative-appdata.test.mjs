// The real program started with a relative APPDATA, as in `APPDATA=build/demo/client quillmarch
// --profile second`: its data directory lies below the folder it started in, and the page's web
// storage is kept there and is still there at the next start. (Below a relative folder the web
// engine kept no local storage: its page reconnected to the missing store without end, a core busy.)
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { quitProgram, removeTree, startWithPage } from './lib/program.mjs';

const PROFILE = 'second';

describe('a relative APPDATA', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-relative-appdata-'));
  const dataDir = join(home, 'build', 'demo', 'client', 'Quillmarch', PROFILE);
  const env = { XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: join(home, 'run') };
  let program;
  let page;

  const start = async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata: 'build/demo/client', cwd: home, env }));
  };
  const quit = async () => {
    const code = await quitProgram(program, page);
    await program.stop();
    assert.equal(code, 0, program.output());
  };

  before(() => mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 }));

  after(async () => {
    page?.close();
    await program?.stop();
    removeTree(home);
  });

  test('the profile lives below the start folder and its web storage survives a restart', async () => {
    await start();
    assert.ok(existsSync(join(dataDir, 'logs', 'quillmarch.log')), 'the log is in the profile below the start folder');
    await page.evaluate(`localStorage.setItem('qm-check', 'kept')`);
    await quit();
    assert.ok(existsSync(join(dataDir, 'webview', 'Local Storage')), 'the web engine keeps local storage in the profile');

    await start();
    assert.equal(await page.evaluate(`localStorage.getItem('qm-check')`), 'kept');
    await quit();
  });
});
