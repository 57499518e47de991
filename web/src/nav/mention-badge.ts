// The text of a mention badge: nothing for zero, capped so that it stays a small pill.

export function badgeText(count: number): string {
  if (!(count > 0)) return '';
  return count > 99 ? '99+' : String(Math.floor(count));
}
