// Real key presses into the program's page over the DevTools protocol (Input.dispatchKeyEvent goes
// through the engine's input handling as a key of the keyboard does), and where they put the focus.

const MODIFIERS = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };
// Keys by name: their code and the virtual key code the engine reads; Enter and Space also type.
const KEYS = {
  Tab: ['Tab', 9],
  Enter: ['Enter', 13, '\r'],
  Escape: ['Escape', 27],
  Space: ['Space', 32, ' '],
  End: ['End', 35],
  Home: ['Home', 36],
  ArrowLeft: ['ArrowLeft', 37],
  ArrowUp: ['ArrowUp', 38],
  ArrowRight: ['ArrowRight', 39],
  ArrowDown: ['ArrowDown', 40],
  ContextMenu: ['ContextMenu', 93],
  F10: ['F10', 121],
  Comma: ['Comma', 188, ','],
};

function keyOf(name) {
  const known = KEYS[name];
  if (known) return { key: name === 'Space' ? ' ' : name === 'Comma' ? ',' : name, code: known[0], keyCode: known[1], text: known[2] };
  if (/^[a-z]$/i.test(name)) return { key: name.toLowerCase(), code: `Key${name.toUpperCase()}`, keyCode: name.toUpperCase().charCodeAt(0), text: name.toLowerCase() };
  throw new Error(`no key ${name}`);
}

/** Presses a key, with modifiers as in "Shift+Tab", "Control+Comma", "Alt+ArrowDown". */
export async function press(page, combo) {
  const parts = combo.split('+');
  const { key, code, keyCode, text } = keyOf(parts.pop());
  const modifiers = parts.reduce((sum, m) => sum | MODIFIERS[m], 0);
  const base = { key, code, windowsVirtualKeyCode: keyCode, modifiers };
  // A key that types, pressed with Ctrl or Alt, makes a shortcut and no character.
  const types = text !== undefined && (modifiers & ~MODIFIERS.Shift) === 0;
  await page.send('Input.dispatchKeyEvent', { type: types ? 'keyDown' : 'rawKeyDown', ...base, ...(types ? { text, unmodifiedText: text } : {}) });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
}

/** Types the text key by key. */
export async function typeKeys(page, text) {
  for (const char of text) {
    const letter = /^[a-z0-9]$/i.test(char);
    const base = { key: char, windowsVirtualKeyCode: letter ? char.toUpperCase().charCodeAt(0) : 0, modifiers: /[A-Z]/.test(char) ? MODIFIERS.Shift : 0 };
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', ...base, text: char, unmodifiedText: char });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }
}

/**
 * What has the focus: its accessible name (aria-label, else its text), its tag, and the text of
 * the message it is or lies in.
 */
export function focused(page) {
  return page.evaluate(`(() => {
    const el = document.activeElement;
    const message = el?.closest('article[data-message-id]');
    return {
      name: (el?.getAttribute('aria-label') ?? el?.textContent ?? '').replace(/\\s+/g, ' ').trim(),
      tag: el?.tagName.toLowerCase() ?? null,
      message: message ? message.getAttribute('aria-label').split(': ').slice(1).join(': ') : null,
      onMessage: el !== null && el === message,
      inSettings: el?.closest('.settings') !== null && el?.closest('.settings') !== undefined,
    };
  })()`);
}

/** Presses `key` (Tab by default) until `accept` holds for what has the focus; fails after `most` presses. */
export async function pressUntil(page, accept, what, { key = 'Tab', most = 60 } = {}) {
  const passed = [];
  for (let i = 0; i < most; i++) {
    await press(page, key);
    const at = await focused(page);
    if (accept(at)) return at;
    passed.push(at.name.slice(0, 30));
  }
  throw new Error(`${key} never reached ${what}; it passed: ${passed.join(' | ')}`);
}
