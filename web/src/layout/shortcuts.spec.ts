import { describe, expect, it } from 'vitest';
import { opensSearch, shortcutFor } from './shortcuts';

const key = (k: string, mods = '') => ({
  key: k,
  ctrlKey: mods.includes('c'),
  shiftKey: mods.includes('s'),
  altKey: mods.includes('a'),
  metaKey: mods.includes('m'),
});

describe('shortcuts', () => {
  it.each([
    [key('k', 'c'), 'quickSwitcher'],
    [key('K', 'c'), 'quickSwitcher'],
    [key('k', 'cs'), null],
    [key('k', 'ca'), null],
    [key('k', 'cm'), null],
    [key('k'), null],
    [key(',', 'c'), 'settings'],
    [key(',', 'cs'), null],
    [key('ArrowUp', 'a'), 'previousChannel'],
    [key('ArrowDown', 'a'), 'nextChannel'],
    [key('ArrowDown', 'ac'), null],
    [key('ArrowDown', 'as'), null],
    [key('ArrowDown'), null],
  ])('%j means %s', (event, shortcut) => {
    expect(shortcutFor(event)).toBe(shortcut);
  });

  it.each([
    [key('f', 'c'), true],
    [key('F', 'c'), true],
    [key('f', 'cs'), false],
    [key('f', 'ca'), false],
    [key('f'), false],
  ])('search for %j: %s', (event, opens) => {
    expect(opensSearch(event)).toBe(opens);
  });
});
