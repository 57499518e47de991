// The agents pane's connection line and its test: the self-test relay must bring a signal newer
// than the one seen before the test, marked as self-test, within 2 s.
import { agentDisplayName } from './agents';

export interface AgentSignal {
  cli: string;
  at: number;
  test: boolean;
}

export const TEST_POLL_MS = 100;
export const TEST_LIMIT_MS = 2000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** True when the self-test signal arrived in time; a refused command counts as a failure. */
export async function runAgentTest(selftest: () => Promise<unknown>, lastSignal: () => AgentSignal | null): Promise<boolean> {
  const before = lastSignal()?.at ?? -Infinity;
  try {
    await selftest();
  } catch {
    return false;
  }
  for (let waited = 0; ; waited += TEST_POLL_MS) {
    const signal = lastSignal();
    if (signal && signal.test && signal.at > before) return true;
    if (waited >= TEST_LIMIT_MS) return false;
    await sleep(TEST_POLL_MS);
  }
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The connection status line. */
export function agentStatusText(t: Translate, enabled: boolean, error: string | null, signal: AgentSignal | null, now: number): string {
  if (!enabled) return t('agents.statusOff');
  if (error !== null) return t('agents.statusError');
  if (!signal) return t('agents.statusWaiting');
  const name = signal.test ? t('agents.selfTest') : agentDisplayName(signal.cli);
  const seconds = (now - signal.at) / 1000;
  const age = seconds < 60 ? t('agents.secondsAgo') : t('agents.minutesAgo', { minutes: Math.floor(seconds / 60) });
  return t('agents.statusLast', { name, age });
}
