// The page's own names of the keys that print no character, in the user's language. The Linux
// desktop has no names in the user's language to give for them (the native side answers fixed
// English ones), so there the page names them as it does elsewhere ("Strg K"); keys that print a
// character are still asked of the native side, which knows the keyboard layout.
import type { TextKey } from '../core/strings/en';
import { translate } from '../core/strings/i18n.svelte';

const NAMED: Record<number, TextKey> = {
  0x08: 'kbd.backspace',
  0x09: 'kbd.tab',
  0x0d: 'kbd.enter',
  0x10: 'kbd.shift',
  0x11: 'kbd.ctrl',
  0x12: 'kbd.alt',
  0x13: 'kbd.pause',
  0x14: 'kbd.capsLock',
  0x1b: 'kbd.esc',
  0x20: 'kbd.space',
  0x21: 'kbd.pageUp',
  0x22: 'kbd.pageDown',
  0x23: 'kbd.end',
  0x24: 'kbd.home',
  0x25: 'kbd.arrowLeft',
  0x26: 'kbd.arrowUp',
  0x27: 'kbd.arrowRight',
  0x28: 'kbd.arrowDown',
  0x2c: 'kbd.printScreen',
  0x2d: 'kbd.insert',
  0x2e: 'kbd.delete',
  0x5b: 'kbd.super',
  0x5d: 'kbd.menu',
  0x90: 'kbd.numLock',
  0x91: 'kbd.scrollLock',
  0xa0: 'kbd.shift',
  0xa2: 'kbd.ctrl',
  0xa4: 'kbd.alt',
};

// The right-hand twins of keys that come in pairs.
const RIGHT_SIDE: Record<number, TextKey> = { 0x5c: 'kbd.super', 0xa1: 'kbd.shift', 0xa3: 'kbd.ctrl', 0xa5: 'kbd.alt' };

const NUMPAD_SIGNS: Record<number, string> = { 0x6a: '*', 0x6b: '+', 0x6d: '-', 0x6f: '/' };

function numpadKey(code: number): string | null {
  if (code >= 0x60 && code <= 0x69) return String(code - 0x60);
  if (code === 0x6e) return translate('kbd.delete');
  return NUMPAD_SIGNS[code] ?? null;
}

/** The page's name of a virtual-key code, or null for a key the native side names from the layout. */
export function ownKeyName(code: number): string | null {
  if (code in NAMED) return translate(NAMED[code]);
  if (code in RIGHT_SIDE) return translate('kbd.rightSide', { key: translate(RIGHT_SIDE[code]) });
  const numpad = numpadKey(code);
  if (numpad !== null) return translate('kbd.numpad', { key: numpad });
  if (code >= 0x70 && code <= 0x87) return `F${code - 0x6f}`;
  return null;
}
