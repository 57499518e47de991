// Invite links from the desktop: the default profile makes itself the desktop's handler of
// "quillmarch://" links (a desktop entry, the default in mimeapps.list), so xdg-open, which a web
// browser runs for a clicked link, hands the link to the running instance as one `deep-link` event
// and starts no browser. All folders are the run's own.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { bareDesktop } from './lib/bare-desktop.mjs';
import { removeTree, startWithPage } from './lib/program.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('quillmarch:// links through the desktop', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-url-scheme-'));
  // xdg-open resolves handlers itself there, and falls back to the "browser" only without one.
  const { env, browserRan } = bareDesktop(home);
  let program;
  let page;

  before(async () => {
    ({ program, page } = await startWithPage({ env }));
    await page.evaluate(`window.__links = []; qmShell.listen('deep-link', (url) => window.__links.push(url)).then(() => true)`);
  });

  after(async () => {
    page?.close();
    await program?.stop();
    removeTree(home);
  });

  const childEnv = () => ({ ...process.env, APPDATA: program.appdata, ...env });

  test('the default profile is the desktop default handler of the scheme', async () => {
    const { stdout } = await run('xdg-mime', ['query', 'default', 'x-scheme-handler/quillmarch'], { env: childEnv() });
    assert.equal(stdout.trim(), 'app.quillmarch.desktop.desktop');
    const entry = readFileSync(join(env.XDG_DATA_HOME, 'applications', 'app.quillmarch.desktop.desktop'), 'utf8');
    assert.match(entry, /^MimeType=x-scheme-handler\/quillmarch;$/m);
    assert.equal(/^Exec=(.*)$/m.exec(entry)[1], `${process.env.QM_BINARY} %u`);
  });

  test('xdg-open of an invite link reaches the running instance as one deep-link event', async () => {
    await run('xdg-open', ['quillmarch://invite/Example.com/abcdefgh'], { env: childEnv(), timeout: 30000 });
    for (let i = 0; i < 200 && (await page.evaluate('window.__links.length')) === 0; i++) await sleep(50);
    await sleep(500);
    assert.deepEqual(await page.evaluate('window.__links'), ['https://example.com/invite/abcdefgh']);
    assert.equal(browserRan(), false, 'xdg-open started the web browser');
  });
});
