import { NativeBridge } from './bridge';
import { inShell } from './shell';

export type LogLevel = 'info' | 'warn' | 'error';

const WINDOW_MS = 60_000;
const LIMIT = 60;

function piece(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head}\n${value.stack}` : head;
  }
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cycles and BigInt fall through to the plain form
  }
  return String(value);
}

export function logMessage(values: unknown[]): string {
  return values.map(piece).join(' ');
}

export interface LogForwarderOptions {
  enabled: boolean;
  write: (level: LogLevel, message: string) => Promise<unknown>;
  now?: () => number;
}

/** One fixed counting window for all levels; lines past the limit of a level are dropped. */
export function createLogForwarder({ enabled, write, now = Date.now }: LogForwarderOptions) {
  let windowStart = 0;
  const counts: Record<LogLevel, number> = { info: 0, warn: 0, error: 0 };
  return function forward(level: LogLevel, ...values: unknown[]): void {
    if (!enabled) return;
    const time = now();
    if (time - windowStart > WINDOW_MS) {
      windowStart = time;
      counts.info = counts.warn = counts.error = 0;
    }
    counts[level]++;
    if (counts[level] > LIMIT) return;
    let message: string;
    try {
      message = logMessage(values);
    } catch {
      return;
    }
    write(level, message).catch(() => {});
  };
}

export const forwardLog = createLogForwarder({ enabled: inShell, write: (l, m) => NativeBridge.logWrite(l, m) });

interface ForwardingTarget {
  console: Pick<Console, 'warn' | 'error'>;
  addEventListener: Window['addEventListener'];
}

/** Mirrors console warnings and errors, uncaught errors and unhandled rejections into the native log. */
export function installLogForwarding(
  forward: (level: LogLevel, ...values: unknown[]) => void = forwardLog,
  target: ForwardingTarget = window,
  enabled: boolean = inShell,
): void {
  if (!enabled) return;
  const { console: out } = target;
  const warn = out.warn.bind(out);
  const error = out.error.bind(out);
  out.warn = (...values: unknown[]) => {
    warn(...values);
    forward('warn', ...values);
  };
  out.error = (...values: unknown[]) => {
    error(...values);
    forward('error', ...values);
  };
  target.addEventListener('error', (event: ErrorEvent) => {
    forward('error', 'uncaught', event.error ?? event.message);
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    forward('error', 'unhandled rejection', event.reason);
  });
}
