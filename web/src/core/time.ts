// Times as the server sends them, checked once where they enter the page's stores: past that point
// every time is one that a Date can hold, so formatting it can never throw.

/** The farthest a Date reaches from 1970 either way, in milliseconds. */
export const MAX_TIME_MS = 8.64e15;

/**
 * Milliseconds since 1970 from a number or a date text; nothing when the value is no time or lies
 * beyond what a Date can hold.
 */
export function serverTime(value: unknown): number | null {
  const millis = typeof value === 'number' ? value : typeof value === 'string' && value !== '' ? Date.parse(value) : NaN;
  return Number.isFinite(millis) && Math.abs(millis) <= MAX_TIME_MS ? millis : null;
}
