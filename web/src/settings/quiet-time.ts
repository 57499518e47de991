// The quiet-hours fields: minutes after midnight shown as HH:MM, and typed times read back.

/** Minutes after midnight (0..1439) as two-digit hours and minutes. */
export function formatQuietTime(minutes: number): string {
  const hours = Math.floor(minutes / 60);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(hours)}:${pad(minutes % 60)}`;
}

/**
 * A typed time as minutes after midnight, or null unless it is a real clock time written as two
 * digits, a colon and two digits ("7:30" and "12:75" are refused, "24:00" too).
 */
export function parseQuietTime(text: string): number | null {
  const match = /^(\d\d):(\d\d)$/.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}
