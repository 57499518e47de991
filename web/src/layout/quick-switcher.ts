export type SwitcherKind = 'dm' | 'voice' | 'channel' | 'space';

export interface SwitcherEntry {
  id: string;
  kind: SwitcherKind;
  label: string;
  sub: string;
  unread: boolean;
  /** For channels: the space that holds them (a voice channel opens its space). */
  spaceId?: string;
}

export interface SwitcherChannel {
  id: string;
  kind: string;
  spaceId?: string;
  title: string;
  unread: boolean;
}

export interface SwitcherSpace {
  id: string;
  name: string;
  unread: boolean;
}

export const MAX_ROWS = 30;
const WORD_START = new Set([' ', '-', '_', '.', '#']);

/** How well a query matches a label: a substring scores about 1000, a scattered match far less, no match -1. */
export function fuzzyScore(query: string, label: string): number {
  const q = query.toLowerCase();
  const l = label.toLowerCase();
  if (q === '') return 0;
  const at = l.indexOf(q);
  if (at >= 0) return 1000 - 2 * at - 0.1 * (l.length - q.length);
  let score = 0;
  let previous = -1;
  for (const ch of q) {
    const hit = l.indexOf(ch, previous + 1);
    if (hit < 0) return -1;
    score += previous >= 0 && hit === previous + 1 ? 8 : 1;
    if (hit === 0 || WORD_START.has(l[hit - 1])) score += 5;
    previous = hit;
  }
  return score - 0.1 * l.length;
}

/** Channels (categories left out) then spaces, in the store's order. */
export function switcherEntries(
  channels: readonly SwitcherChannel[],
  spaces: readonly SwitcherSpace[],
  spaceName: (id: string) => string,
  dmsText: string,
): SwitcherEntry[] {
  const out: SwitcherEntry[] = [];
  for (const c of channels) {
    if (c.kind === 'category') continue;
    const direct = c.kind === 'dm' || c.kind === 'group_dm';
    out.push({
      id: c.id,
      kind: direct ? 'dm' : c.kind === 'voice' ? 'voice' : 'channel',
      label: c.title,
      sub: direct ? dmsText : c.spaceId ? spaceName(c.spaceId) : '',
      unread: c.unread,
      spaceId: c.spaceId,
    });
  }
  for (const s of spaces) out.push({ id: s.id, kind: 'space', label: s.name, sub: '', unread: s.unread });
  return out;
}

export function rankEntries(entries: readonly SwitcherEntry[], query: string): SwitcherEntry[] {
  let q = query.trim();
  if (q.startsWith('#') || q.startsWith('@')) q = q.slice(1);
  if (q === '') {
    // A stable sort keeps the store's order within the unread and the read ones.
    return [...entries].sort((a, b) => Number(b.unread) - Number(a.unread)).slice(0, MAX_ROWS);
  }
  return entries
    .map((entry) => ({ entry, score: fuzzyScore(q, entry.label) }))
    .filter((row) => row.score >= 0)
    .sort((a, b) => b.score - a.score + 0.5 * (Number(b.entry.unread) - Number(a.entry.unread)))
    .slice(0, MAX_ROWS)
    .map((row) => row.entry);
}
