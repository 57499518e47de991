import { describe, expect, it } from 'vitest';
import { isolateName, plainName } from './bidi';

describe('names of others in our texts', () => {
  it.each([
    ['a plain name', 'Ann', 'Ann'],
    ['a right-to-left override', 'Ann\u202Egnp.exe', 'Anngnp.exe'],
    ['embeddings and their pop', '\u202Ax\u202By\u202Cz\u202D', 'xyz'],
    ['isolates, a stray pop first', '\u2069a\u2066b\u2067c\u2068d', 'abcd'],
    ['marks and right-to-left letters stay', 'שלום\u200F!', 'שלום\u200F!'],
  ])('%s', (_, name, plain) => {
    expect(plainName(name)).toBe(plain);
    // One isolate around the name, and no control of the name left to close it early.
    expect(isolateName(name)).toBe(`\u2068${plain}\u2069`);
  });
});
