// Drives the page as a user does, over the DevTools protocol: finds fields by their labels and
// buttons by their text (the English string table's), types real key input and clicks with the
// mouse at the element's place.
import { readFileSync } from 'node:fs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program runs on Linux, where the Linux table's words stand in for some of the reference texts.
const STRINGS = ['en.ts', 'en.linux.ts'].map((name) => new URL(`../../../web/src/core/strings/${name}`, import.meta.url));
let table = null;

/** The English text of a string key as the Linux program shows it, read from the page's own tables. */
export function text(key) {
  if (!table) {
    table = new Map();
    const entry = /^\s*'([^']+)':\s*(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"),?\s*$/;
    for (const file of STRINGS) {
      for (const line of readFileSync(file, 'utf8').split('\n')) {
        const m = entry.exec(line);
        if (m) table.set(m[1], (m[2] ?? m[3]).replace(/\\(.)/g, '$1'));
      }
    }
  }
  const value = table.get(key);
  if (value === undefined) throw new Error(`no string ${key}`);
  return value;
}

// Page-side finders, shared by the helpers below. A control's label is its <label>, its
// aria-label or the element aria-labelledby names; hints inside a label follow the label's text.
const FINDERS = `
  const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const labelOf = (el) => {
    const named = el.getAttribute('aria-labelledby');
    const parts = [el.getAttribute('aria-label') ?? '', ...[...(el.labels ?? [])].map((l) => l.textContent ?? ''),
      ...(named ? named.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '') : [])];
    return parts.map((p) => p.replace(/\\s+/g, ' ').trim()).filter((p) => p !== '');
  };
  const fields = () => [...document.querySelectorAll('input, textarea, select')].filter(visible);
  const field = (label) => fields().find((el) => labelOf(el).includes(label))
    ?? fields().find((el) => labelOf(el).some((l) => l.startsWith(label)));
  const button = (label) => [...document.querySelectorAll('button, [role=button], a')]
    .find((el) => visible(el) && ((el.textContent ?? '').replace(/\\s+/g, ' ').trim() === label || el.getAttribute('aria-label') === label));
`;

/** Waits until `expression` (evaluated in the page) gives a truthy value, and answers it. */
export async function waitUntil(page, expression, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await page.evaluate(`(() => { ${FINDERS} return (${expression}); })()`).catch((e) => ({ error: String(e) }));
    if (last && !last.error) return last;
    await sleep(50);
  }
  const shown = await page.evaluate(`document.body.innerText.slice(0, 600)`).catch(() => '');
  throw new Error(`${what} never came (last ${JSON.stringify(last)}); the page shows:\n${shown}`);
}

export const hasField = (page, label) => page.evaluate(`(() => { ${FINDERS} return Boolean(field(${JSON.stringify(label)})); })()`);

export function fieldValue(page, label) {
  return waitUntil(page, `field(${JSON.stringify(label)}) && { value: field(${JSON.stringify(label)}).value }`, `the field "${label}"`).then((f) => f.value);
}

// The centre of the element, once it stands still and a click there reaches it: the timeline can
// still move between a measure and the click (a sent row confirmed, code coloured on an idle
// moment), and a click at a stale point lands on whatever moved in.
async function centreOf(page, finder, what) {
  return waitUntil(
    page,
    `(async () => { const el = ${finder}; if (!el || el.disabled) return null; el.scrollIntoView({ block: 'center' });
      // A hidden page draws no frames: a timer stands in for the frame there.
      const frame = () => new Promise((resolve) => { requestAnimationFrame(() => resolve()); setTimeout(resolve, 100); });
      const measure = () => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
      await frame();
      const first = measure();
      await frame();
      await frame();
      const then = measure();
      if (first.x !== then.x || first.y !== then.y) return null;
      const hit = document.elementFromPoint(then.x, then.y);
      return hit && el.contains(hit) ? then : null; })()`,
    what,
  );
}

// Answers the release's promise: the page's handler may hold it, e.g. while a dialog asks.
async function clickAt(page, { x, y }, button = 'left') {
  const pressed = button === 'left' ? 1 : 2;
  await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, buttons: pressed, clickCount: 1 });
  return page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, buttons: 0, clickCount: 1 });
}

/** Clicks the enabled button showing `label`. */
export async function clickButton(page, label) {
  await click(page, `button(${JSON.stringify(label)})`, `an enabled button "${label}"`);
}

/** Clicks the button showing `label` without waiting for the page to handle the click. */
export async function startClickButton(page, label) {
  const released = clickAt(page, await centreOf(page, `button(${JSON.stringify(label)})`, `an enabled button "${label}"`));
  return { handled: released };
}

/** Clicks the element that the page expression `finder` gives. */
export async function click(page, finder, what) {
  await clickAt(page, await centreOf(page, finder, what));
}

/** Right-clicks the element that the page expression `finder` gives, e.g. to open its menu. */
export async function rightClick(page, finder, what) {
  await clickAt(page, await centreOf(page, finder, what), 'right');
}

/** Clicks into the field labelled `label`, clears it and types `value`. */
export async function fill(page, label, value) {
  await clickAt(page, await centreOf(page, `field(${JSON.stringify(label)})`, `the field "${label}"`));
  await page.evaluate(`(() => { ${FINDERS} const el = field(${JSON.stringify(label)}); el.focus(); el.select?.(); return true; })()`);
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Delete', code: 'Delete', windowsVirtualKeyCode: 46 });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Delete', code: 'Delete', windowsVirtualKeyCode: 46 });
  await page.send('Input.insertText', { text: value });
}

/** Presses a key without modifiers, e.g. Enter in the composer. */
export async function pressKey(page, key, code, keyCode) {
  const base = { key, code, windowsVirtualKeyCode: keyCode };
  await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
  if (key === 'Enter') await page.send('Input.dispatchKeyEvent', { type: 'char', text: '\r', ...base });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
}

/** Presses a key with Ctrl held, e.g. "," for the settings. */
export async function pressCtrl(page, key, code, keyCode) {
  const base = { key, code, windowsVirtualKeyCode: keyCode, modifiers: 2 };
  await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
}
