import { describe, expect, it } from 'vitest';
import { translate } from '../../core/strings/i18n.svelte';
import { remainingWait, slowLineText } from './slow-mode.svelte';

describe('remainingWait', () => {
  it.each([
    [undefined, 30, 0, 0],
    [0, 0, 0, 0],
    [1000, 30, 1000, 30],
    [1000, 30, 1001, 30],
    [1000, 30, 2000, 29],
    [1000, 30, 30_999, 1],
    [1000, 30, 31_000, 0],
    [1000, 30, 90_000, 0],
  ])('last send %s, slow %i s, now %i → %i s', (last, slow, now, wait) => {
    expect(remainingWait(last, slow, now)).toBe(wait);
  });
});

describe('slowLineText', () => {
  it.each([
    [30, 12, 'Slow mode: wait 12 s'],
    [30, 0, 'Slow mode: one message every 30 s'],
    [60, 0, 'Slow mode: one message every 1 min'],
    [300, 0, 'Slow mode: one message every 5 min'],
  ])('slow %i s, wait %i → %j', (slow, wait, text) => {
    expect(slowLineText(slow, wait, translate)).toBe(text);
  });
});
