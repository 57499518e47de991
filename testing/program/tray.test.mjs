// The tray on the desktop's real tray host: xfce4-panel's systray (scripts/with-services
// --tray-host), a StatusNotifierItem host as KDE, Xfce and most panels have. Its menu is read over
// dbusmenu as the host keeps it (the layout once, then only what the menu's signals say) and
// clicked as the host clicks; in the panel itself it is opened with a right click and picked from
// the keyboard with xdotool, as a user would.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { connectPage, startProgram } from './lib/program.mjs';
import { iconCentre, waitForItem, watchMenu } from './lib/tray-host.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) =>
  new Promise((resolve, reject) => execFile('xdotool', args, { timeout: 5000 }, (error) => (error ? reject(error) : resolve())));

const LABELS = { open: 'Open_Quill', mute: 'Mute', deafen: 'Deafen', status: 'Status', online: 'Online', idle: 'Away',
  dnd: 'Do not disturb', invisible: 'Invisible', quit: 'Quit_now', inVoice: 'In voice' };
const STATE = { labels: LABELS, tooltip: '', muted: true, deafened: false, status: 'dnd', unread: false, inCall: false };

describe('the tray on a StatusNotifierItem host', () => {
  let program;
  let page;
  let menu;

  before(async () => {
    program = await startProgram({ args: ['--profile', 'tray-check'] });
    try {
      page = await connectPage(program.port);
      menu = await watchMenu(await waitForItem());
    } catch (error) {
      console.error(program.output());
      throw error;
    }
    await page.evaluate(`window.__tray = []; qmShell.listen('tray', (id) => window.__tray.push(id)); true`);
  });

  after(async () => {
    menu?.stop();
    page?.close();
    await program?.stop();
  });

  const trayUpdate = (state) => page.evaluate(`qmShell.invoke('tray_update', { state: ${JSON.stringify(state)} })`);
  const picks = () => page.evaluate('window.__tray.slice()');
  const visible = () => page.evaluate(`qmShell.invoke('plugin:window|is_visible', {})`);
  const until = async (check, what, timeoutMs = 5000) => {
    const deadline = Date.now() + timeoutMs;
    while (!(await check())) {
      if (Date.now() > deadline) throw new Error(`${what} never happened`);
      await sleep(50);
    }
  };

  test('the host draws each tray_update: check marks, voice items, labels as they are written', async () => {
    // The page's own first state (its English labels) takes the place of setup's.
    await menu.until((lines) => lines.includes('Quit Quillmarch'), "the page's labels", 15000);
    // The page sends what changes while it starts a quarter second apart at most (who is in voice a
    // second apart): its last state must be in before the test's own take its place.
    let shownNow = menu.outline().join('\n');
    let quietSince = Date.now();
    await until(async () => {
      await sleep(100);
      const now = menu.outline().join('\n');
      if (now !== shownNow) [shownNow, quietSince] = [now, Date.now()];
      return Date.now() - quietSince >= 2000;
    }, "the page's start settling", 20000);

    // Voice labels come from the page with each "&" doubled, as a menu's text needs it.
    assert.equal(await trayUpdate({ ...STATE, voice: [
      { id: '7', label: '\u2068dev_ops && co\u2069 · \u2068Lounge\u2069: \u2068Ann\u2069', current: true },
      { id: '8', label: 'R&&D · Q&&A', current: false },
    ] }), null);
    // The host hears of each changed item on its own and of the added ones after them: the check
    // waits for the whole state, not its first sign.
    const same = (expected) => (lines) => JSON.stringify(lines) === JSON.stringify(expected);
    // A plain "&" remains the marker of its own access key: Qt turns the first one of a label into
    // the host's marker, and only a marked "&" is drawn at all.
    const full = [
      'Open_Quill', '-', 'Mute [x]', 'Deafen [ ]', 'Status', '  Online [ ]', '  Away [ ]', '  Do not disturb [x]',
      '  Invisible [ ]', '-', 'In voice (off)', '\u2068dev_ops & co\u2069 · \u2068Lounge\u2069: \u2068Ann\u2069 [x] (key &)',
      'R&D · Q&A [ ] (key &)', '-', 'Quit_now',
    ];
    assert.deepEqual(await menu.until(same(full), 'the voice items and checks'), full);

    // Fewer items, other checks: the host hears of the new layout too.
    assert.equal(await trayUpdate({ ...STATE, muted: false, deafened: true, status: 'online', voice: [] }), null);
    const smaller = [
      'Open_Quill', '-', 'Mute [ ]', 'Deafen [x]', 'Status', '  Online [x]', '  Away [ ]', '  Do not disturb [ ]',
      '  Invisible [ ]', '-', 'Quit_now',
    ];
    assert.deepEqual(await menu.until(same(smaller), 'the smaller menu'), smaller);
  });

  test('clicks on the host\'s items reach the program: a pick becomes a tray event, Open shows the window', async () => {
    // The page answers each pick by sending its own state again; each click here first puts the
    // test's state back.
    const show = async () => {
      assert.equal(await trayUpdate({ ...STATE, voice: [{ id: '42', label: 'Lounge', current: false }] }), null);
      await menu.until((lines) => lines.includes('Lounge [ ]'), 'the voice item');
    };
    const before = (await picks()).length;
    await show();
    await menu.click('Away');
    await until(async () => (await picks()).length >= before + 1, 'the first tray event');
    await show();
    await menu.click('Lounge');
    await until(async () => (await picks()).length >= before + 2, 'the second tray event');
    assert.deepEqual((await picks()).slice(before), ['status:idle', 'voice:42']);

    assert.equal(await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`), null);
    await page.evaluate(`qmShell.invoke('plugin:window|close', {})`);
    await until(async () => (await visible()) === false, 'the window hiding');
    await show();
    await menu.click('Open_Quill');
    await until(async () => (await visible()) === true, 'the window coming back');
    // Open acts in the program and is no tray event.
    assert.deepEqual((await picks()).slice(before), ['status:idle', 'voice:42']);
  });

  test('in the panel: a right click opens the menu, Mute reaches the page and its check follows, Quit ends the program', async () => {
    // The page's own state, as a user meets it.
    assert.equal(await page.evaluate(`qmShell.invoke('tray_update', { state: ${JSON.stringify({ ...STATE, muted: false })} })`), null);
    await menu.until((lines) => lines.includes('Quit_now') && lines.includes('Mute [ ]'), 'Mute unchecked');

    const [x, y] = await iconCentre();
    const openMenu = async () => {
      await xdotool('mousemove', String(x), String(y), 'click', '3');
      await sleep(700);
    };
    // The first item, then the next one past the separator: Mute.
    await openMenu();
    await xdotool('key', 'Down', 'Down', 'Return');
    await until(async () => (await picks()).includes('mute'), 'the tray event "mute"');
    // The page muted and sent its own state; the host draws it, with the check.
    await menu.until((lines) => lines.includes('Quit Quillmarch') && lines.includes('Mute [x]'), 'Mute checked after the click');

    // Up from the top wraps round to the last item: Quit.
    await openMenu();
    await xdotool('key', 'Up', 'Return');
    const ended = await Promise.race([program.exited, sleep(6000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null }, 'Quit in the panel ends the program with code 0');
  });
});
