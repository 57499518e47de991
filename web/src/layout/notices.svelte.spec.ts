import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dismissNotice, notices, showNotice } from './notices.svelte';

describe('notices', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    notices.splice(0);
  });
  afterEach(() => vi.useRealTimers());

  it('keeps the three newest, info by default', () => {
    const first = showNotice('one');
    showNotice('two', 'success');
    showNotice('three', 'error');
    showNotice('four');
    expect(notices.map((n) => [n.text, n.kind])).toEqual([
      ['two', 'success'],
      ['three', 'error'],
      ['four', 'info'],
    ]);
    expect(notices.every((n) => n.id > first)).toBe(true);
  });

  it('removes a notice after its lifetime, and a pushed-out one removes nothing later', () => {
    showNotice('short', 'info', 1000);
    vi.advanceTimersByTime(999);
    expect(notices).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(notices).toHaveLength(0);

    showNotice('old', 'info', 5000);
    showNotice('a');
    showNotice('b');
    showNotice('c');
    expect(notices.map((n) => n.text)).toEqual(['a', 'b', 'c']);
    vi.advanceTimersByTime(3000);
    expect(notices.map((n) => n.text)).toEqual(['a', 'b', 'c']);
    vi.advanceTimersByTime(600);
    expect(notices).toHaveLength(0);
  });

  it('dismisses one notice by id', () => {
    const id = showNotice('x');
    showNotice('y');
    dismissNotice(id);
    dismissNotice(12345);
    expect(notices.map((n) => n.text)).toEqual(['y']);
  });
});
