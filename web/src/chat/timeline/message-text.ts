// Texts derived from a message: its accessible name, the reply preview and the typing line.
import { plainText, type MentionResolver, type Node } from '../markdown/parse';
import { parsedMessage } from '../markdown/parse-cache';
import { isolateName } from '../../core/strings/bidi';

export const REPLY_PREVIEW_CHARS = 120;

export function accessibleName(name: string, time: string, nodes: readonly Node[], resolve?: MentionResolver): string {
  return `${time === '' ? name : `${name}, ${time}`}: ${plainText(nodes, resolve)}`;
}

/** The first 120 characters (code points, never half an emoji) of the plain text; mentions as "@…". */
export function replyPreview(content: string): string {
  const chars = Array.from(plainText(parsedMessage(content)));
  return chars.slice(0, REPLY_PREVIEW_CHARS).join('');
}

export type TypingLine = { key: 'chat.typingOne'; params: { name: string } } | { key: 'chat.typingTwo'; params: { a: string; b: string } } | { key: 'chat.typingMany'; params: Record<string, never> };

export function typingLine(userIds: readonly string[], nameOf: (id: string) => string | undefined): TypingLine | null {
  const names = userIds.map((id) => isolateName(nameOf(id) ?? '…'));
  if (names.length === 0) return null;
  if (names.length === 1) return { key: 'chat.typingOne', params: { name: names[0] } };
  if (names.length === 2) return { key: 'chat.typingTwo', params: { a: names[0], b: names[1] } };
  return { key: 'chat.typingMany', params: {} };
}
