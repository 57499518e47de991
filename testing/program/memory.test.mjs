// The memory saver on the real program: hiding the window to the tray with the saver on tells the
// page "low" (the page then gives memory back and collects garbage, which the shell lets it do),
// showing it tells "normal"; with the saver off the page hears nothing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startWithPage } from './lib/program.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the memory target reaches the page', () => {
  let program;
  let page;

  before(async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', 'memory-check'] }));
    await page.evaluate(`window.__levels = []; qmShell.listen('memory-target', (level) => window.__levels.push(level)).then(() => true)`);
    await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: true })`);
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  const levelsAfter = async (call, count) => {
    await page.evaluate(`qmShell.invoke(${JSON.stringify(call)}, {})`);
    for (let i = 0; i < 100 && (await page.evaluate('window.__levels.length')) < count; i++) await sleep(50);
    await sleep(200);
    return page.evaluate('window.__levels');
  };

  test('the page can collect its garbage', async () => {
    assert.equal(await page.evaluate(`typeof gc`), 'function');
  });

  test('with the saver on: "low" when hidden to the tray, "normal" when shown again', async () => {
    await page.evaluate(`qmShell.invoke('set_memory_saver', { enabled: true })`);
    assert.deepEqual(await levelsAfter('plugin:window|close', 1), ['low']);
    assert.deepEqual(await levelsAfter('window_show', 2), ['low', 'normal']);
  });

  test('with the saver off: hiding leaves the level normal and tells the page nothing', async () => {
    await page.evaluate(`qmShell.invoke('set_memory_saver', { enabled: false })`);
    assert.deepEqual(await levelsAfter('plugin:window|close', 3), ['low', 'normal']);
    await page.evaluate(`qmShell.invoke('window_show', {})`);
  });
});
