import { describe, expect, it } from 'vitest';
import { installContextMenuRule, keepsNativeMenu } from './context-menu-rule';

function fixture(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.getElementById('t')!;
}

describe('context-menu rule', () => {
  it.each([
    ['a link', '<a id="t" href="https://x.example">x</a>', '', false],
    ['plain text', '<p id="t">hello</p>', '', false],
    ['plain text with a selection', '<p id="t">hello</p>', 'hel', true],
    ['a blank selection', '<p id="t">hello</p>', '  \n', false],
    ['an input', '<input id="t">', '', true],
    ['a text area', '<textarea id="t"></textarea>', '', true],
    ['inside an editable element', '<div contenteditable=""><b id="t">x</b></div>', '', true],
    ['contenteditable true', '<div contenteditable="true" id="t"></div>', '', true],
    ['contenteditable false', '<div contenteditable="false" id="t"></div>', '', false],
    ['contenteditable plaintext-only', '<div contenteditable="plaintext-only" id="t"></div>', '', false],
  ])('%s keeps the menu: %s', (_name, html, selection, keeps) => {
    expect(keepsNativeMenu(fixture(html), selection)).toBe(keeps);
  });

  it('cancels the event on the window', () => {
    installContextMenuRule(window);
    const link = fixture('<a id="t" href="https://x.example">x</a>');
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    const input = fixture('<input id="t">');
    const other = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    input.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });
});
