import { describe, it, expect, afterEach } from 'vitest';
import { inShell } from './boot';

describe('inShell', () => {
  afterEach(() => {
    delete window.qmShell;
  });
  it('is true exactly when the shell interface exists', () => {
    expect(inShell()).toBe(false);
    window.qmShell = { invoke: async () => null };
    expect(inShell()).toBe(true);
  });
});
