import { describe, expect, it, vi } from 'vitest';
import { createLogForwarder, installLogForwarding, logMessage, type LogLevel } from './log-forwarder';

function forwarder(enabled = true) {
  let now = 1_000_000;
  const lines: [LogLevel, string][] = [];
  const forward = createLogForwarder({
    enabled,
    now: () => now,
    write: async (level, message) => {
      lines.push([level, message]);
    },
  });
  return { forward, lines, advance: (ms: number) => (now += ms) };
}

describe('forwardLog', () => {
  it('sends 60 lines per level in one window and starts again after it', () => {
    const { forward, lines, advance } = forwarder();
    for (let i = 1; i <= 61; i++) forward('warn', `w${i}`);
    forward('error', 'still sent');
    expect(lines).toHaveLength(61);
    expect(lines[59]).toEqual(['warn', 'w60']);
    expect(lines.at(-1)).toEqual(['error', 'still sent']);
    advance(60_000);
    forward('warn', 'same window');
    expect(lines).toHaveLength(61);
    advance(1);
    forward('warn', 'new window');
    for (let i = 2; i <= 60; i++) forward('warn', `again${i}`);
    forward('warn', 'over');
    expect(lines.filter(([, m]) => m === 'new window' || m.startsWith('again'))).toHaveLength(60);
    expect(lines.at(-1)![1]).toBe('again60');
  });

  it('does nothing outside the shell', () => {
    const { forward, lines } = forwarder(false);
    forward('error', 'x');
    expect(lines).toEqual([]);
  });

  it('swallows a rejected write', async () => {
    const write = vi.fn(() => Promise.reject('no_window'));
    const forward = createLogForwarder({ enabled: true, write });
    expect(() => forward('info', 'x')).not.toThrow();
    await Promise.resolve();
    expect(write).toHaveBeenCalledWith('info', 'x');
  });
});

describe('logMessage', () => {
  it('joins the text forms of the values with single blanks', () => {
    const bare = new TypeError('bad thing');
    bare.stack = undefined;
    const withStack = new Error('boom');
    withStack.stack = 'at here';
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(logMessage(['a', bare])).toBe('a TypeError: bad thing');
    expect(logMessage([withStack])).toBe('Error: boom\nat here');
    expect(logMessage([{ a: 1 }, [2], 3, null])).toBe('{"a":1} [2] 3 null');
    expect(logMessage([undefined, cyclic, 10n])).toBe('undefined [object Object] 10');
  });
});

describe('installLogForwarding', () => {
  it('keeps the old console output and forwards warnings, errors and uncaught failures', () => {
    const seen: unknown[][] = [];
    const printed: unknown[][] = [];
    const handlers = new Map<string, (event: unknown) => void>();
    const target = {
      console: { warn: (...v: unknown[]) => printed.push(['warn', ...v]), error: (...v: unknown[]) => printed.push(['error', ...v]) },
      addEventListener: (name: string, handler: (event: unknown) => void) => handlers.set(name, handler),
    };
    installLogForwarding((level, ...values) => seen.push([level, ...values]), target as never, true);
    target.console.warn('careful', 1);
    target.console.error('bad');
    const failure = new Error('x');
    handlers.get('error')!({ error: failure, message: 'x' });
    handlers.get('error')!({ error: null, message: 'Script error.' });
    handlers.get('unhandledrejection')!({ reason: 'nope' });
    expect(printed).toEqual([['warn', 'careful', 1], ['error', 'bad']]);
    expect(seen).toEqual([
      ['warn', 'careful', 1],
      ['error', 'bad'],
      ['error', 'uncaught', failure],
      ['error', 'uncaught', 'Script error.'],
      ['error', 'unhandled rejection', 'nope'],
    ]);
  });

  it('leaves the console alone outside the shell', () => {
    const warn = () => {};
    const target = { console: { warn, error: warn }, addEventListener: vi.fn() };
    installLogForwarding(() => {}, target as never, false);
    expect(target.console.warn).toBe(warn);
    expect(target.addEventListener).not.toHaveBeenCalled();
  });
});
