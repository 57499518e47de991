import { describe, expect, it } from 'vitest';
import { badgeText } from './mention-badge';

describe('mention badge', () => {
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
