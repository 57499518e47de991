import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStatusText, runAgentTest, type AgentSignal } from './agent-test';

describe('agent test', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const OLD: AgentSignal = { cli: 'claude', at: 1000, test: true };

  // Each case: the signals that appear at the given moment after the test starts.
  it.each([
    ['a self-test signal after 1.5 s', [[1500, { cli: 'claude', at: 5000, test: true }]], true],
    ['a self-test signal just before 2 s', [[1950, { cli: 'claude', at: 5000, test: true }]], true],
    ['only the signal from before the test', [], false],
    ['a newer signal that is no self-test', [[300, { cli: 'claude', at: 5000, test: false }]], false],
    ['a self-test signal after 2.5 s', [[2500, { cli: 'claude', at: 5000, test: true }]], false],
    ['a signal as old as the one before', [[300, { ...OLD }]], false],
  ] as const)('%s', async (_name, arrivals, expected) => {
    let signal: AgentSignal | null = OLD;
    for (const [after, next] of arrivals) setTimeout(() => (signal = next), after);
    const result = runAgentTest(async () => {}, () => signal);
    let settled: boolean | undefined;
    void result.then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(2100);
    expect(settled).toBe(expected);
  });

  it('fails at once when the command is refused', async () => {
    let polled = 0;
    const result = await runAgentTest(
      () => Promise.reject(new Error('hook_missing')),
      () => (polled++, { cli: 'claude', at: 1, test: true }),
    );
    expect(result).toBe(false);
    expect(polled).toBe(1);
  });

  it('succeeds with the first signal ever when there was none before', async () => {
    let signal: AgentSignal | null = null;
    const result = runAgentTest(async () => {
      signal = { cli: 'claude', at: 0, test: true };
    }, () => signal);
    await vi.advanceTimersByTimeAsync(0);
    expect(await result).toBe(true);
  });
});

describe('agent status line', () => {
  const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key);
  const NOW = 1_000_000;

  it.each([
    ['off', false, null, null, 'agents.statusOff'],
    ['listener error', true, 'pipe_busy', { cli: 'claude', at: NOW, test: false }, 'agents.statusError'],
    ['no signal yet', true, null, null, 'agents.statusWaiting'],
    ['Claude 59 s ago', true, null, { cli: 'claude', at: NOW - 59_999, test: false }, 'agents.statusLast {"name":"Claude Code","age":"agents.secondsAgo"}'],
    ['Codex 60 s ago', true, null, { cli: 'codex', at: NOW - 60_000, test: false }, 'agents.statusLast {"name":"Codex","age":"agents.minutesAgo {\\"minutes\\":1}"}'],
    ['a self-test 3.5 min ago', true, null, { cli: 'claude', at: NOW - 210_000, test: true }, 'agents.statusLast {"name":"agents.selfTest","age":"agents.minutesAgo {\\"minutes\\":3}"}'],
  ] as const)('%s', (_name, enabled, error, signal, expected) => {
    expect(agentStatusText(t, enabled, error, signal, NOW)).toBe(expected);
  });
});
