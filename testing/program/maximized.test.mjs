// A maximised window hidden to the tray and shown again, under a window manager (jwm) beside the
// desktop's panel: un-maximised, it goes back to its bounds from before it was maximised, and
// those are what the next close saves.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startWindowManager } from '../../bench/lib/window-manager.mjs';
import { removeTree, startWithPage } from './lib/program.mjs';

const PROFILE = 'maximized';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('a maximised window closed to the tray', () => {
  const appdata = mkdtempSync(join(tmpdir(), 'qm-maximized-'));
  const dataDir = join(appdata, 'Quillmarch', PROFILE);
  let wm;
  let program;
  let page;

  before(async () => {
    wm = await startWindowManager();
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, 'window.json'), JSON.stringify({ x: 100, y: 150, w: 1000, h: 700, maximized: false }));
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    wm?.stop();
    removeTree(appdata);
  });

  const call = (name) => page.evaluate(`qmShell.invoke(${JSON.stringify(name)}, {})`);
  const state = async () => {
    const { x, y } = await call('plugin:window|outer_position');
    const { width, height } = await call('plugin:window|outer_size');
    return { bounds: [x, y, width, height], maximized: await call('plugin:window|is_maximized'), visible: await call('plugin:window|is_visible') };
  };
  const settle = async (check) => {
    for (let i = 0; i < 100 && !check(await state()); i++) await sleep(50);
    await sleep(300);
    return state();
  };
  const saved = () => JSON.parse(readFileSync(join(dataDir, 'window.json'), 'utf8'));

  test('un-maximised after the tray, it has its bounds from before and saves them', async () => {
    const placed = { bounds: [100, 150, 1000, 700], maximized: false, visible: true };
    assert.deepEqual(await settle((s) => s.visible), placed);
    await call('plugin:window|toggle_maximize');
    const maximised = await settle((s) => s.maximized);
    assert.equal(maximised.maximized, true);
    assert.notDeepEqual(maximised.bounds, placed.bounds, 'the window manager maximised it');

    assert.equal(await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`), null);
    await call('plugin:window|close');
    await settle((s) => !s.visible);
    assert.deepEqual(saved(), { x: 100, y: 150, w: 1000, h: 700, maximized: true });

    await call('window_show');
    const shown = await settle((s) => s.visible && s.maximized);
    assert.deepEqual([shown.visible, shown.maximized], [true, true], 'shown again maximised');
    await call('plugin:window|toggle_maximize');
    assert.deepEqual(await settle((s) => !s.maximized), placed);

    await call('plugin:window|close');
    await settle((s) => !s.visible);
    assert.deepEqual(saved(), { x: 100, y: 150, w: 1000, h: 700, maximized: false });
  });
});
