// What pressing Enter does with the composer's state. Kept free of the page so that every branch of
// the decision can be checked on its own; the composer carries out the answer.
import type { Attachment } from '../timeline/message-types';
import { toWireForm } from './mentions';
import { detectSecrets, type SecretHit } from './secrets';
import { codePoints } from './text-limits';
import { isRunning, type UploadEntry } from './uploads.svelte';

export interface SubmitInput {
  text: string;
  mentions: ReadonlyMap<string, string>;
  /** The server's message limit in code points. */
  limit: number;
  /** True once the secret dialog was confirmed for this text. */
  force: boolean;
  editing: { content: string } | null;
  uploads: readonly Pick<UploadEntry, 'att' | 'error'>[];
  /** Seconds of slow mode still to wait. */
  wait: number;
}

export type SubmitPlan =
  | { action: 'tooLong' }
  | { action: 'confirm'; hits: SecretHit[] }
  /** End editing; `text` is the changed content to save, null when nothing changes. */
  | { action: 'edit'; text: string | null }
  | { action: 'wait' }
  | { action: 'idle' }
  | { action: 'send'; text: string; attachments: Attachment[] };

export function planSubmit(input: SubmitInput): SubmitPlan {
  const text = toWireForm(input.text.trim(), input.mentions);
  if (codePoints(text) > input.limit) return { action: 'tooLong' };
  if (!input.force && text !== '') {
    const hits = detectSecrets(text);
    if (hits.length > 0) return { action: 'confirm', hits };
  }
  if (input.editing) {
    return { action: 'edit', text: text !== '' && text !== input.editing.content ? text : null };
  }
  if (input.uploads.some(isRunning)) return { action: 'idle' };
  const attachments = input.uploads.flatMap((entry) => (entry.att ? [entry.att] : []));
  if (text === '' && attachments.length === 0) return { action: 'idle' };
  if (input.wait > 0) return { action: 'wait' };
  return { action: 'send', text, attachments };
}
