// Layout checks for the browser tests.
import assert from 'node:assert/strict';

/** Asserts that a text is one line box and that its own box does not cut it. */
export async function assertWhole(locator) {
  const layout = await locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
    return { text: element.textContent.trim(), lines: lines.size, cut: element.scrollWidth > element.clientWidth + 0.5 };
  });
  assert.deepEqual(layout, { text: layout.text, lines: 1, cut: false });
}
