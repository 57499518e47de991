// How an avatar without a picture looks: initials on a colour that stays the same for an id. Ids
// are decimal strings longer than a double holds exactly, so the hash runs on 32-bit integers only.

const HUES = [211, 262, 330, 28, 145, 190, 0, 45] as const;

/** The first character of each of the first two blank-separated words, upper-cased; "?" for none. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').split(/\s+/).filter((word) => word !== '');
  const letters = words.slice(0, 2).map((word) => Array.from(word)[0].toUpperCase());
  return letters.length === 0 ? '?' : letters.join('');
}

/** The background hue for an id: h = h × 31 + code unit, kept as unsigned 32-bit, starting at 7. */
export function avatarHue(id: string): number {
  let h = 7;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return HUES[h % HUES.length];
}

/** The presence dot's diameter for an avatar of the given size. */
export function dotSize(size: number): number {
  return Math.max(8, Math.round(size * 0.32));
}

/** Whether a presence gets a dot at all: every status but "invisible". */
export function showsDot(presence: string | null | undefined): presence is string {
  return typeof presence === 'string' && presence !== 'invisible';
}
