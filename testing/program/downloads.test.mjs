// Attachment downloads on the real program: signed in to the chat server double, a click on a
// file's link saves it in the user's Downloads folder, byte for byte, under a name of the
// program's own making, whatever path the server put in the file's name. Where the desktop names
// no Downloads folder, the file goes to ~/Downloads; the page says where, and shows it only through
// a file manager, found as xdg-utils finds the desktop's program for folders.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { bareDesktop, fileManagerOnBus, recorder } from './lib/bare-desktop.mjs';
import { registerThroughInvite, startDemoServer } from './lib/chat-server.mjs';
import { connectPage, removeTree, startProgram } from './lib/program.mjs';
import { click, clickButton, text, waitUntil } from './lib/ui.mjs';

// A 1 × 1 PNG, for the image viewer.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// The program on a profile of its own, registered on a fresh demo server through its invite and
// in the channel "general".
async function signedIn(env, profile, username) {
  const server = await startDemoServer();
  const { host } = new URL(server.origin);
  const program = await startProgram({ args: ['--profile', profile, `quillmarch://invite/${host}/${server.invite.split('/').pop()}`], env });
  let page;
  try {
    page = await connectPage(program.port);
  } catch (error) {
    console.error(program.output());
    throw error;
  }
  await registerThroughInvite(page, server.invite, { username, displayName: username, password: 'correct horse battery' });
  await clickButton(page, 'general');
  return { server, program, page };
}

const BYTES = Buffer.concat([Buffer.from('Grüße\r\nline two\n'), Buffer.from([0xff, 0x00, 0x80]), Buffer.from('\nend')]);

describe('attachment downloads', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-downloads-'));
  const downloads = join(home, 'Fetched');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en',
    LC_ALL: '',
  };
  let server;
  let program;
  let page;

  before(async () => {
    mkdirSync(env.XDG_CONFIG_HOME);
    writeFileSync(join(env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    ({ server, program, page } = await signedIn(env, 'downloads', 'fetcher'));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    removeTree(home);
  });

  test('a click saves the file under a safe unique name in the Downloads folder', async () => {
    const channelId = await waitUntil(page, `document.querySelector('.timeline[data-channel]')?.dataset.channel`, 'the channel');
    const attachments = [{ filename: '../../x', contentType: 'text/plain', base64: BYTES.toString('base64') }];
    await server.control('POST', '/messages', { channelId, publish: true, messages: [{ content: 'the file', attachments }] });

    await clickButton(page, '../../x');
    await waitUntil(page, `document.body.innerText.includes(${JSON.stringify(text('chat.downloadSaved').replace('{name}', 'x'))})`, 'the saved note');
    assert.deepEqual(readFileSync(join(downloads, 'x')), BYTES);
    // Nothing left the folder, and nothing of the engine's own is left in it.
    assert.equal(existsSync(join(downloads, '../../x')), false);
    assert.deepEqual(readdirSync(downloads), ['x']);

    // The same file again gets a name of its own beside the first.
    await clickButton(page, '../../x');
    await waitUntil(page, `document.body.innerText.includes(${JSON.stringify(text('chat.downloadSaved').replace('{name}', 'x (1)'))})`, 'the second note');
    assert.deepEqual(readFileSync(join(downloads, 'x (1)')), BYTES);
    assert.deepEqual(readdirSync(downloads).sort(), ['x', 'x (1)']);
    // The page may show a downloaded file in the file manager again (a desktop without one says
    // so); a file beside the folder it may not.
    writeFileSync(join(home, 'beside'), 'private');
    const reveal = (path) => page.evaluate(`qmShell.invoke('plugin:opener|reveal_item_in_dir', { path: ${JSON.stringify(path)} })
      .then((value) => ({ value }), (error) => ({ error }))`);
    assert.deepEqual(await reveal(join(downloads, 'x (1)')), fileManagerOnBus() ? { value: null } : { error: 'no_file_manager' });
    assert.deepEqual(await reveal(join(downloads, '..', 'beside')), { error: 'path not found' });
  });

  test('a file of another origin is refused before anything is fetched', async () => {
    const answer = await page.evaluate(`qmShell.invoke('download_start', { server: ${JSON.stringify(server.origin)},
      url: 'http://127.0.0.2:1/files/a', name: 'a.txt' }).then(() => 'started', (e) => e)`);
    assert.equal(answer, 'download_denied');
    assert.deepEqual(readdirSync(downloads).sort(), ['x', 'x (1)']);
  });
});

// A machine whose file manager answers on the session bus cannot stand in for one without.
describe('downloads on a desktop without user-dirs.dirs or a file manager', { skip: fileManagerOnBus() && 'a file manager serves the session bus' }, () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-downloads-desktop-'));
  const downloads = join(home, 'Downloads');
  const opened = join(home, 'file-manager-opened');
  const desktop = bareDesktop(home);
  const env = { ...desktop.env, LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
  const applications = join(env.XDG_DATA_HOME, 'applications');
  let server;
  let program;
  let page;

  const entry = (name, categories) =>
    writeFileSync(join(applications, name), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${join(home, 'files')} %U\n` +
      `Categories=${categories}\nMimeType=inode/directory;\n`);
  // The default program for folders, set as a user sets it.
  const makeDefault = (name) => execFileSync('xdg-mime', ['default', name, 'inode/directory'], { env: { ...process.env, ...env } });
  // The viewer's own button: the window's notices lie under the modal viewer.
  const showInFolder = () => click(page, `document.querySelector('.viewer button.reveal')`, 'the viewer button to show the file');
  const noticeWith = (wanted) => `[...document.querySelectorAll('[role=status]')].some((el) => el.textContent.includes(${JSON.stringify(wanted)}))`;

  before(async () => {
    mkdirSync(downloads);
    recorder(join(home, 'files'), opened);
    ({ server, program, page } = await signedIn(env, 'downloads-desktop', 'viewer'));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    removeTree(home);
  });

  test('Download in the image viewer saves into ~/Downloads, says where, and shows it only with a file manager', async () => {
    const channelId = await waitUntil(page, `document.querySelector('.timeline[data-channel]')?.dataset.channel`, 'the channel');
    const attachments = [{ filename: 'pixel.png', contentType: 'image/png', base64: PIXEL.toString('base64') }];
    await server.control('POST', '/messages', { channelId, publish: true, messages: [{ content: 'a picture', attachments }] });

    await clickButton(page, 'pixel.png');
    await clickButton(page, text('chat.download'));
    const saved = text('chat.downloadSavedIn').replace('{name}', 'pixel.png').replace('{folder}', downloads);
    await waitUntil(page, noticeWith(saved), 'the saved note in the viewer');
    assert.deepEqual(readFileSync(join(downloads, 'pixel.png')), PIXEL);
    assert.equal(existsSync(join(program.appdata, 'Quillmarch', 'downloads-desktop', 'pixel.png')), false);

    // No program for folders, then a web browser as that program: the page says no file manager
    // could show it, and nothing is started.
    entry('browser.desktop', 'Network;WebBrowser;');
    for (const handler of [null, 'browser.desktop']) {
      if (handler) makeDefault(handler);
      await showInFolder();
      await waitUntil(page, noticeWith(text('err.no_file_manager')), `the refusal with ${handler ?? 'no handler'}`);
      // Another download brings the button back.
      await clickButton(page, text('chat.download'));
      await waitUntil(page, `document.querySelector('.viewer button.reveal')`, 'the button again');
    }
    assert.equal(existsSync(opened), false);

    // A file manager as the program for folders: it opens the Downloads folder.
    entry('files.desktop', 'System;FileTools;FileManager;');
    makeDefault('files.desktop');
    await showInFolder();
    for (let i = 0; i < 100 && !existsSync(opened); i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(readFileSync(opened, 'utf8').trim(), `file://${downloads}`);
    assert.equal(desktop.browserRan(), false, 'a web browser was started for a folder');
  });
});
