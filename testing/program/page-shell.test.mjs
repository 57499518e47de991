// What the shell lends the signed-in page: clipboard writes for its copy buttons and menu entries
// (read back from the X clipboard), and the page's confirmations as dialogs of the program's own
// window (read with xdotool and xprop, answered with keys).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startSignedIn } from './lib/signed-in.mjs';
import { clickButton, fill, pressKey, rightClick, startClickButton, text, waitUntil } from './lib/ui.mjs';
import { clipboardBecomes, pressKeyIn, waitForDialog, windowFacts, windowsOf } from './lib/x11.mjs';

const message = (part) =>
  `[...document.querySelectorAll('[data-message-id]')].find((m) => m.textContent.includes(${JSON.stringify(part)}) && m.getAttribute('data-pending') !== 'true')`;

describe('the page shell of the signed-in program', () => {
  let run;
  let page;

  before(async () => {
    run = await startSignedIn({ profile: 'page-shell-check', username: 'clipper' });
    page = run.page;
    await clickButton(page, 'general');
  });

  after(async () => {
    page?.close();
    await run?.stop();
  });

  const send = async (content, part) => {
    await fill(page, text('chat.composer'), content);
    await pressKey(page, 'Enter', 'Enter', 13);
    await waitUntil(page, message(part), `the sent message "${part}"`);
  };

  test('"Copy code", "Copy text" and "Copy user ID" write the clipboard and say so', async () => {
    await send('```echo copied-by-test```', 'echo copied-by-test');
    await clickButton(page, text('code.copy'));
    assert.equal(await clipboardBecomes('echo copied-by-test'), 'echo copied-by-test');
    await waitUntil(page, `document.querySelector('.notices').textContent.includes(${JSON.stringify(text('toast.copied'))})`, 'the copied notice');

    await rightClick(page, message('echo copied-by-test'), 'the code message');
    await clickButton(page, text('chat.copyText'));
    assert.equal(await clipboardBecomes('```echo copied-by-test```'), '```echo copied-by-test```');

    const me = await page.evaluate(`qmShell.invoke('session_get', { server: ${JSON.stringify(run.server.origin)} }).then((s) => JSON.parse(s).userId)`);
    await rightClick(page, `${message('echo copied-by-test')}.querySelector('button.name')`, 'the author name');
    await clickButton(page, text('user.copyId'));
    assert.equal(await clipboardBecomes(me), me);
  });

  test('deleting a message asks in a dialog of the program, modal to its window, and obeys the answer', async () => {
    await send('please delete me', 'please delete me');
    const [main] = (await Promise.all((await windowsOf(run.program.child.pid)).map(windowFacts))).filter((w) => w.title !== null && w.transientFor === null);
    // A profile other than the default names itself in the window's title.
    assert.equal(main.title, 'Quillmarch (page-shell-check)');

    const ask = async () => {
      await rightClick(page, message('please delete me'), 'the message to delete');
      return startClickButton(page, text('chat.delete'));
    };

    // Cancelled: the page hears no and keeps the message.
    let click = await ask();
    const dialog = await waitForDialog(run.program.child.pid);
    assert.equal(dialog.title, 'Quillmarch');
    assert.equal(dialog.transientFor, main.id);
    assert.ok(dialog.state.includes('_NET_WM_STATE_MODAL'), dialog.state.join());
    assert.ok(dialog.type.includes('_NET_WM_WINDOW_TYPE_DIALOG'), dialog.type.join());
    assert.ok(dialog.hasIcon);
    await pressKeyIn(dialog.id, 'Escape');
    await click.handled;
    assert.equal(await page.evaluate(`Boolean(${message('please delete me')})`), true);

    // Confirmed: the message goes, at the server too.
    click = await ask();
    const again = await waitForDialog(run.program.child.pid);
    await pressKeyIn(again.id, 'Return');
    await click.handled;
    await waitUntil(page, `!${message('please delete me')}`, 'the deleted message gone');
  });
});
