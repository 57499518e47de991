import { describe, expect, it } from 'vitest';
import { avatarHue, badgeText, dotSize, initials, showsDot } from './avatar';

describe('avatar initials', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada', 'A'],
    ['  grace   brewster murray hopper ', 'GB'],
    ['', '?'],
    ['   ', '?'],
    [null, '?'],
    ['émile zola', 'ÉZ'],
    ['😀 smile', '😀S'],
    ['tab\tseparated', 'TS'],
  ])('%j gives %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('avatar hue', () => {
  // Expected hues worked out with exact integer arithmetic; the long ids overflow a double's exact
  // range and the unsigned 32-bit step, so a float hash or a signed remainder gets them wrong.
  it.each([
    ['', 45],
    ['0', 262],
    ['1', 330],
    ['7', 211],
    ['42', 190],
    ['123456789012345678', 0],
    ['18446744073709551615', 145],
    ['98765432109876543210', 190],
  ])('id %j has hue %i', (id, hue) => {
    expect(avatarHue(id)).toBe(hue);
  });
});

describe('presence dot and mention badge', () => {
  it.each([
    [20, 8],
    [32, 10],
    [40, 13],
    [80, 26],
  ])('a %i pixel avatar has a %i pixel dot', (size, dot) => {
    expect(dotSize(size)).toBe(dot);
  });

  it('draws a dot for every presence but invisible', () => {
    expect(['online', 'idle', 'dnd', 'offline'].every(showsDot)).toBe(true);
    expect([undefined, null, 'invisible'].some(showsDot)).toBe(false);
  });

  it.each([
    [0, ''],
    [-3, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [150, '99+'],
  ])('count %i reads %j', (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});
