import { describe, expect, it } from 'vitest';
import { PICKER_HEIGHT, PICKER_WIDTH, moveIndex, pickerPlace } from './emoji';
import { parseMessage } from '../markdown/parse';
import { accessibleName, replyPreview, typingLine } from './message-text';

describe('message texts', () => {
  it('names a message by author, time and plain text', () => {
    expect(accessibleName('Ann', '09:05', parseMessage('see **<@42>** `x`'), (id) => (id === '42' ? 'Bo' : undefined))).toBe('Ann, 09:05: see @Bo x');
  });

  it('previews a reply with 120 characters, never half an emoji, mentions as "@…"', () => {
    expect(replyPreview('hi <@42>')).toBe('hi @…');
    const preview = replyPreview('x'.repeat(119) + '😀😀');
    expect(Array.from(preview)).toHaveLength(120);
    expect(preview.endsWith('😀')).toBe(true);
  });

  it.each<[string[], string | null, object]>([
    [[], null, {}],
    [['1'], 'chat.typingOne', { name: '\u2068Ann\u2069' }],
    [['1', '9'], 'chat.typingTwo', { a: '\u2068Ann\u2069', b: '\u2068…\u2069' }],
    [['1', '2', '3'], 'chat.typingMany', {}],
  ])('typing line for %j', (users, key, params) => {
    const line = typingLine(users, (id) => ({ '1': 'Ann', '2': 'Bo', '3': 'Cy' })[id]);
    expect(line?.key ?? null).toBe(key);
    if (line) expect(line.params).toEqual(params);
  });
});

describe('emoji picker keys', () => {
  it.each<[number, string, number | undefined]>([
    [0, 'ArrowRight', 1],
    [0, 'ArrowLeft', 0],
    [3, 'ArrowDown', 11],
    [35, 'ArrowDown', 39],
    [5, 'ArrowUp', 0],
    [5, 'Enter', undefined],
    [5, 'constructor', undefined],
  ])('from %i, %s goes to %s', (from, key, to) => {
    expect(moveIndex(from, key)).toBe(to);
  });
});

describe('emoji picker place', () => {
  const view = { width: 1000, height: 700 };
  it.each([
    ['below the trigger when there is room', { left: 800, right: 900, top: 100, bottom: 126 }, { left: 900 - PICKER_WIDTH, top: 130 }],
    ['above it near the bottom of the window', { left: 800, right: 900, top: 600, bottom: 626 }, { left: 900 - PICKER_WIDTH, top: 596 - PICKER_HEIGHT }],
    ['inside the window at its left edge', { left: 0, right: 40, top: 100, bottom: 126 }, { left: 4, top: 130 }],
  ])('%s', (_name, trigger, place) => {
    expect(pickerPlace(trigger, view)).toEqual(place);
  });
});
