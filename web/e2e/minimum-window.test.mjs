// At the window's minimum size (940 × 600), in English and German, the texts a new user meets first
// stay whole: each named text is one line box and is not cut.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';

const { chat, openShell } = await browserTests();
const MINIMUM = { width: 940, height: 600 };

/** How a text is laid out: its number of line boxes and whether its box cuts it. */
function layoutOf(locator) {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
    return { text: element.textContent.trim(), lines: lines.size, cut: element.scrollWidth > element.clientWidth + 0.5 };
  });
}

async function assertWhole(locator) {
  const { text, lines, cut } = await layoutOf(locator);
  assert.deepEqual({ text, lines, cut }, { text, lines: 1, cut: false });
}

describe('at the minimum window', () => {
  it('the server chip of the sign-in form shows the whole name and the host with its port', async () => {
    const origin = chat.origin;
    await chat.control('PATCH', '/info', { name: 'Quillmarch demo server' });
    for (const language of ['en', 'de']) {
      const { page, context } = await openShell({
        shell: { settings: { language, server: origin, servers: { [origin]: { name: 'Quillmarch demo server' } } }, session: null },
        viewport: MINIMUM,
      });
      const chip = page.locator('.chip');
      await chip.waitFor();
      await assertWhole(chip.locator('.name'));
      await assertWhole(chip.locator('.host'));
      assert.equal(await chip.locator('.host').textContent(), new URL(origin).host);
      await context.close();
    }
  });
});
