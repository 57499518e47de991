// Attachment downloads on the real program: signed in to the chat server double, a click on a
// file's link saves it in the user's Downloads folder, byte for byte, under a name of the
// program's own making, whatever path the server put in the file's name.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { registerThroughInvite, startDemoServer } from './lib/chat-server.mjs';
import { connectPage, removeTree, startProgram } from './lib/program.mjs';
import { clickButton, text, waitUntil } from './lib/ui.mjs';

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
    server = await startDemoServer();
    const { host } = new URL(server.origin);
    program = await startProgram({ args: ['--profile', 'downloads', `quillmarch://invite/${host}/${server.invite.split('/').pop()}`], env });
    try {
      page = await connectPage(program.port);
    } catch (error) {
      console.error(program.output());
      throw error;
    }
    await registerThroughInvite(page, server.invite, { username: 'fetcher', displayName: 'Fetcher', password: 'correct horse battery' });
    await clickButton(page, 'general');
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
    // The page may show a downloaded file in the file manager again; a file beside the folder it may not.
    writeFileSync(join(home, 'beside'), 'private');
    const reveal = (path) => page.evaluate(`qmShell.invoke('plugin:opener|reveal_item_in_dir', { path: ${JSON.stringify(path)} })
      .then((value) => ({ value }), (error) => ({ error }))`);
    assert.deepEqual(await reveal(join(downloads, 'x (1)')), { value: null });
    assert.deepEqual(await reveal(join(downloads, '..', 'beside')), { error: 'path not found' });
  });

  test('a file of another origin is refused before anything is fetched', async () => {
    const answer = await page.evaluate(`qmShell.invoke('download_start', { server: ${JSON.stringify(server.origin)},
      url: 'http://127.0.0.2:1/files/a', name: 'a.txt' }).then(() => 'started', (e) => e)`);
    assert.equal(answer, 'download_denied');
    assert.deepEqual(readdirSync(downloads).sort(), ['x', 'x (1)']);
  });
});
