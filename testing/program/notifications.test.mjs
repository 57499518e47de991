// services: --notifications
// Toasts on a real notification daemon (dunst, started by scripts/with-services): the program's
// toast reaches it under the program's name with the profile's toast icon, and a click on its body
// or on one of its buttons comes back to the page as the event `toast` with that click's arguments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startWithPage } from './lib/program.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const dunstctl = (...args) => execFileSync('dunstctl', args, { encoding: 'utf8' });
const shown = () => Number(/Currently displayed:\s*(\d+)/.exec(dunstctl('count'))[1]);

// The daemon's closed notifications, newest first, as plain values.
function history() {
  const { data } = JSON.parse(dunstctl('history'));
  return data[0].map((entry) => Object.fromEntries(Object.entries(entry).map(([key, value]) => [key, value.data])));
}

async function until(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await check();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`${what} never came`);
    await sleep(50);
  }
}

describe('toasts on the desktop notification daemon', () => {
  let program;
  let page;

  before(async () => {
    assert.ok(process.env.QM_NOTIFICATION_PICK, 'runs under scripts/with-services --notifications');
    ({ program, page } = await startWithPage({ args: ['--profile', 'toasts'] }));
    await page.evaluate(`window.__toasts = []; qmShell.listen('toast', (args) => window.__toasts.push(args)).then(() => true)`);
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  const toasts = () => page.evaluate('window.__toasts');
  const notify = (toast) =>
    page.evaluate(`qmShell.invoke('notify_show', { toast: ${JSON.stringify(toast)} }).then((v) => ({ v }), (e) => ({ e }))`);

  test('a click on the body hands back the toast arguments; the daemon shows the program name and icon', async () => {
    assert.deepEqual(await notify({ title: 'Ann', body: 'hello there', tag: 'dm:1', args: 'open:dm:1' }), { v: null });
    await until(() => shown() === 1, 'the toast on the daemon');
    dunstctl('action', '0');
    await until(async () => (await toasts()).length === 1, 'the toast event');
    assert.deepEqual(await toasts(), ['open:dm:1']);

    // Closed, it moves to the daemon's history, which tells what it was shown with.
    dunstctl('close');
    await until(() => shown() === 0, 'the toast closed');
    const [entry] = history().filter((e) => e.summary === 'Ann');
    assert.equal(entry.appname, 'Quillmarch');
    assert.equal(entry.body, 'hello there');
    assert.equal(entry.icon_path, join(program.appdata, 'Quillmarch', 'toasts', 'toast-icon.png'));
  });

  test('a click on a button hands back that button arguments', async () => {
    const actions = [
      { label: 'Reply', args: 'reply:dm:2' },
      { label: 'Mute', args: 'mute:dm:2' },
    ];
    assert.deepEqual(await notify({ title: 'Bo', body: 'a call', tag: 'dm:2', args: 'open:dm:2', actions }), { v: null });
    await until(() => shown() === 1, 'the toast with buttons on the daemon');
    writeFileSync(process.env.QM_NOTIFICATION_PICK, 'Mute');
    dunstctl('context');
    await until(async () => (await toasts()).length === 2, 'the button event');
    assert.deepEqual(await toasts(), ['open:dm:1', 'mute:dm:2']);
    dunstctl('close');
  });
});
