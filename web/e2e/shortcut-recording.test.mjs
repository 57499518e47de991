// Recording a global shortcut on the settings page against a native side that answers late: the
// hook may report the Escape that cancels a recording before the page sees the key, even before
// the start of the recording was answered. Escape then cancels the recording only: the page stays
// open and Escape is never saved as the shortcut.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';

const SERVER = 'https://chat.example';
const signedIn = { server: SERVER, token: 't0k', userId: '1', deviceId: 'd1' };
// How late the native side answers the start of a recording, as seen on a loaded machine.
const RECORD_ANSWER_MS = 700;

const { openShell } = await browserTests({ chatServer: false });

describe('shortcut recording', () => {
  for (const [order, steps] of [
    ['the hook reports Escape before the page sees it', ['hook', 'page']],
    ['the page sees Escape before the hook reports it', ['page', 'hook']],
  ]) {
    it(`Escape cancels only the recording when ${order}`, async () => {
      const shell = { settings: { server: SERVER }, session: signedIn, delaysMs: { input_record: RECORD_ANSWER_MS } };
      const { page, context, errors } = await openShell({ shell });
      await page.waitForSelector('.layout');
      await page.keyboard.press('Control+,');
      const settings = page.getByRole('region', { name: 'Settings' });
      await settings.locator('[data-pane="shortcuts"]').click();
      const deafen = settings.getByRole('button', { name: 'Deafen', exact: true });
      assert.equal(await deafen.textContent(), 'Not set');

      await deafen.click();
      await page.waitForFunction(() => window.__calls.some((c) => c.name === 'input_record'));
      for (const step of steps) {
        if (step === 'hook') await page.evaluate(() => window.__events.input({ kind: 'recorded', keys: [27] }));
        else await page.keyboard.press('Escape');
      }
      // The recording ended and handed the hook back, after the late answer or before it.
      await page.waitForFunction(() => {
        const calls = window.__calls.map((c) => c.name);
        return calls.indexOf('input_stop', calls.indexOf('input_record')) > 0;
      });
      assert.equal(await settings.isVisible(), true, 'the settings page stayed open');
      assert.equal(await deafen.textContent(), 'Not set');
      assert.equal(await deafen.getAttribute('aria-pressed'), 'false');
      const saved = await page.evaluate(() => window.__calls.filter((c) => c.name === 'settings_save').map((c) => JSON.parse(c.args.json).audio?.deafenKeys));
      assert.ok(saved.every((keys) => keys === undefined || keys.length === 0), JSON.stringify(saved));

      // Not recording, Escape closes the page as before.
      await page.keyboard.press('Escape');
      await settings.waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
