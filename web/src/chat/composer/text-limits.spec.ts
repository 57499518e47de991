import { describe, expect, it } from 'vitest';
import { codePoints, utf8Bytes } from './text-limits';

describe('codePoints', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['😀', 1],
    ['a😀b', 3],
    ['👍🏽', 2],
    ['\ud83d', 1],
    ['\ude00x', 2],
    ['😀'.repeat(4000), 4000],
  ])('%j has %i code points', (text, count) => {
    expect(codePoints(text)).toBe(count);
  });
});

describe('utf8Bytes', () => {
  it.each(['', 'abc', 'ä', '€', '😀', 'a\ud83db', 'x\ude00', 'Grüße 😀 €'])('%j counts as TextEncoder does', (text) => {
    expect(utf8Bytes(text)).toBe(new TextEncoder().encode(text).length);
  });
});
