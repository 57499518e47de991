// The real program under Xvfb: closing the window with close-to-tray on only hides it, the page
// keeps running, and the geometry is saved; app_quit ends the process with code 0.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connectPage, startProgram } from './lib/program.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('quillmarch main window', () => {
  let program;
  let page;

  before(async () => {
    // A profile of its own: the default profile runs once per user, and other program tests use it.
    program = await startProgram({ args: ['--profile', 'window-check'] });
    try {
      page = await connectPage(program.port);
    } catch (error) {
      console.error(program.output());
      throw error;
    }
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  const visible = () => page.evaluate(`qmShell.invoke('plugin:window|is_visible', {})`);
  const waitVisible = async (want) => {
    for (let i = 0; i < 100 && (await visible()) !== want; i++) await sleep(50);
    return visible();
  };

  test('closing with close-to-tray on hides the window and the page keeps running', async () => {
    assert.equal(await waitVisible(true), true);
    assert.equal(await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`), null);
    // A timer that ticks through the close shows the page's script never stops.
    await page.evaluate(`window.__ticks = 0; window.__timer = setInterval(() => window.__ticks++, 20); true`);
    await page.evaluate(`qmShell.invoke('plugin:window|close', {})`);
    assert.equal(await waitVisible(false), false);
    const before = await page.evaluate('window.__ticks');
    await sleep(500);
    const later = await page.evaluate('window.__ticks');
    // A throttled hidden page would wake about once a second; this one keeps its 20 ms pace.
    assert.ok(later - before >= 10, `ticks ${before} -> ${later}`);
    assert.equal(program.child.exitCode, null);
    assert.deepEqual(await page.evaluate(`qmShell.invoke('app_info', {}).then((i) => i.profile)`), 'window-check');

    const saved = JSON.parse(readFileSync(join(program.appdata, 'Quillmarch', 'window-check', 'window.json'), 'utf8'));
    assert.deepEqual(Object.keys(saved), ['x', 'y', 'w', 'h', 'maximized']);
    assert.deepEqual([saved.w, saved.h, saved.maximized], [1200, 760, false]);
  });

  test('window_show brings it back and the tray accepts the page state', async () => {
    assert.equal(await page.evaluate(`qmShell.invoke('window_show', {})`), null);
    assert.equal(await waitVisible(true), true);
    const labels = { open: 'Open', mute: 'Mute', deafen: 'Deafen', status: 'Status', online: 'Online', idle: 'Away',
      dnd: 'Busy', invisible: 'Invisible', quit: 'Quit', inVoice: 'In voice' };
    const state = { labels, tooltip: '', muted: false, deafened: true, status: 'idle', unread: true, inCall: false,
      voice: [{ id: '1', label: 'Lobby', current: true }] };
    assert.equal(await page.evaluate(`qmShell.invoke('tray_update', { state: ${JSON.stringify(state)} })`), null);
    assert.equal(await page.evaluate(`qmShell.invoke('memory_trim', {})`), null);
  });

  test('app_quit saves the geometry and ends the program with code 0', async () => {
    page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
    const { code, signal } = await program.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
    const saved = JSON.parse(readFileSync(join(program.appdata, 'Quillmarch', 'window-check', 'window.json'), 'utf8'));
    assert.equal(saved.w, 1200);
  });
});
