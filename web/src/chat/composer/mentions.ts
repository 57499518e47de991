// Mentions as the composer handles them: typed as "@" and a display name, sent as "<@id>".
import { fuzzyScore } from '../../layout/quick-switcher';

export const MAX_SUGGESTIONS = 8;

export interface MentionCandidate {
  id: string;
  displayName: string;
  username: string;
  avatarUrl?: string | null;
}

export interface MentionQuery {
  /** Index of the "@" in the text. */
  start: number;
  query: string;
}

const QUERY = /(?:^|\s)@([^\s@]{0,32})$/u;

/** The mention being typed at the end of the text before the caret, if any. */
export function mentionQuery(beforeCaret: string): MentionQuery | null {
  const match = QUERY.exec(beforeCaret);
  if (!match) return null;
  return { start: beforeCaret.length - match[1].length - 1, query: match[1] };
}

/** The best matches by display name or user name, best first; ties keep the candidates' order. */
export function rankMentions(query: string, candidates: readonly MentionCandidate[], max = MAX_SUGGESTIONS): MentionCandidate[] {
  return candidates
    .map((candidate) => ({
      candidate,
      score: Math.max(fuzzyScore(query, candidate.displayName), fuzzyScore(query, candidate.username)),
    }))
    .filter((entry) => entry.score >= 0)
    .sort((a, b) => b.score - a.score)
    .slice(0, max)
    .map((entry) => entry.candidate);
}

interface CandidateRecord {
  displayName?: string;
  username?: string;
  avatarUrl?: string | null;
  deleted?: boolean;
}

export interface CandidateSource {
  /** The loaded member list of the channel's space, when it has one. */
  members: readonly { userId: string; user?: CandidateRecord }[];
  memberIds: readonly string[];
  meId: string | undefined;
  user(id: string): CandidateRecord | undefined;
}

/** Space members first, then the known users among the channel's members; never me, deleted accounts or twice. */
export function mentionCandidates(source: CandidateSource): MentionCandidate[] {
  const out: MentionCandidate[] = [];
  const seen = new Set<string>();
  const push = (id: string, record: CandidateRecord | undefined) => {
    if (!record || record.deleted || id === source.meId || seen.has(id)) return;
    seen.add(id);
    const username = record.username ?? '';
    out.push({ id, displayName: record.displayName || username, username, avatarUrl: record.avatarUrl ?? null });
  };
  for (const member of source.members) push(member.userId, source.user(member.userId) ?? member.user);
  for (const id of source.memberIds) push(id, source.user(id));
  return out;
}

/** The text with "@" and the chosen name (and a blank) in place of the typed "@query". */
export function insertMention(text: string, caret: number, at: MentionQuery, displayName: string): { text: string; caret: number } {
  const inserted = `@${displayName} `;
  return { text: text.slice(0, at.start) + inserted + text.slice(caret), caret: at.start + inserted.length };
}

const WORD_END = /[\p{L}\p{N}_]$/u;
const WORD_START = /^[\p{L}\p{N}_]/u;

/**
 * Every "@name" of a chosen mention becomes its wire form, longest names first so that a name never
 * eats the start of a longer one. A name that ends in a letter or digit must not run on into one:
 * "@Ann" is no mention inside "@Annabel".
 */
export function toWireForm(text: string, mentions: ReadonlyMap<string, string>): string {
  const names = [...mentions.keys()].filter((name) => name !== '').sort((a, b) => b.length - a.length);
  let out = text;
  for (const name of names) {
    const needle = `@${name}`;
    const wire = `<@${mentions.get(name)}>`;
    const bounded = WORD_END.test(name);
    let result = '';
    let from = 0;
    for (let at = out.indexOf(needle); at >= 0; at = out.indexOf(needle, at + needle.length)) {
      if (bounded && WORD_START.test(out.slice(at + needle.length, at + needle.length + 2))) continue;
      result += out.slice(from, at) + wire;
      from = at + needle.length;
    }
    out = result + out.slice(from);
  }
  return out;
}

/** A stored message's text for editing: mentions of known users back as "@" and their name. */
export function fromWireForm(
  content: string,
  displayName: (id: string) => string | undefined,
): { text: string; mentions: Map<string, string> } {
  const mentions = new Map<string, string>();
  const text = content.replace(/<@([0-9]{1,20})>/g, (whole, id: string) => {
    const name = displayName(id);
    if (!name) return whole;
    mentions.set(name, id);
    return `@${name}`;
  });
  return { text, mentions };
}
