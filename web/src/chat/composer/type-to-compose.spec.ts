import { describe, expect, it } from 'vitest';
import { composerReachable, startsMessage } from './type-to-compose';

const html = `
  <button id="channel">general</button>
  <a id="link" href="#x">a link</a>
  <div id="plain">text</div>
  <input id="field" />
  <div contenteditable="true"><span id="editable">x</span></div>
  <div role="dialog"><button id="in-dialog">👍</button></div>
  <div role="menu"><button id="in-menu" role="menuitem">Edit</button></div>
`;

const press = (key: string, more: Partial<KeyboardEvent> = {}) => ({
  key,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  isComposing: false,
  defaultPrevented: false,
  ...more,
});

describe('startsMessage', () => {
  document.body.innerHTML = html;
  const at = (id: string | null) => (id === null ? document.body : document.getElementById(id));

  it.each([
    ['a letter on a channel button', press('h'), 'channel', true],
    ['a capital letter with Shift', press('H', { shiftKey: true }), 'channel', true],
    ['a letter with nothing focused', press('h'), null, true],
    ['a space with nothing focused', press(' '), null, true],
    ['a space on plain text', press(' '), 'plain', true],
    ['an emoji from an input panel', press('😀'), 'plain', true],
    ['a space on a button, which presses it', press(' '), 'channel', false],
    ['a space on a link', press(' '), 'link', false],
    ['Ctrl+K, the quick switcher', press('k', { ctrlKey: true }), 'channel', false],
    ['Alt+ArrowDown, the next channel', press('ArrowDown', { altKey: true }), 'channel', false],
    ['a letter with Alt', press('x', { altKey: true }), 'channel', false],
    ['a letter with the Windows key', press('x', { metaKey: true }), 'channel', false],
    ['Enter', press('Enter'), 'channel', false],
    ['Tab', press('Tab'), 'channel', false],
    ['a letter in a field', press('h'), 'field', false],
    ['a letter in editable text', press('h'), 'editable', false],
    ['a letter in a dialog', press('h'), 'in-dialog', false],
    ['a letter in a menu', press('e'), 'in-menu', false],
    ['a key already handled', press('h', { defaultPrevented: true }), 'channel', false],
    ['a key inside an input-method composition', press('h', { isComposing: true }), null, false],
  ])('%s', (_, event, id, expected) => {
    expect(startsMessage(event, at(id))).toBe(expected);
  });
});

describe('composerReachable', () => {
  const setUp = (over: string) => {
    document.body.innerHTML = `<div id="chat"><textarea id="area"></textarea></div>${over}`;
    return document.getElementById('area') as HTMLTextAreaElement;
  };

  it.each([
    ['nothing over the chat', '', false, true],
    ['the settings page open', '', true, false],
    ['an open sheet', '<dialog open><p>Space settings</p></dialog>', false, false],
    ['a closed sheet', '<dialog><p>Space settings</p></dialog>', false, true],
    ['an open menu', '<div role="menu"><button role="menuitem">Ban</button></div>', false, false],
    ['an open emoji picker', '<div role="dialog"><button>👍</button></div>', false, false],
  ])('%s', (_, over, settingsOpen, expected) => {
    expect(composerReachable(setUp(over), settingsOpen)).toBe(expected);
  });

  it('a text area taken off the page', () => {
    const area = setUp('');
    area.remove();
    expect(composerReachable(area, false)).toBe(false);
  });
});
