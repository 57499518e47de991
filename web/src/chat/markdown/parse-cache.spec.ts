import { describe, expect, it } from 'vitest';
import { parseMessage } from './parse';
import { PARSED_KEPT, parsedMessage } from './parse-cache';

describe('parsedMessage', () => {
  it('gives the same tree as a fresh parse, and the same object for the same text', () => {
    const text = '**bold** `code` https://example.com/a <@123>';
    const first = parsedMessage(text);
    expect(first).toEqual(parseMessage(text));
    expect(parsedMessage(text)).toBe(first);
  });

  it('keeps a bounded number of texts, letting the oldest go', () => {
    const oldest = parsedMessage('oldest text');
    for (let i = 0; i < PARSED_KEPT; i++) parsedMessage(`filler ${i}`);
    const again = parsedMessage('oldest text');
    expect(again).not.toBe(oldest);
    expect(again).toEqual(oldest);
  });
});
