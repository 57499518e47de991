// Unsent text per channel, kept while the page lives.

const drafts = new Map<string, string>();

export function draftOf(channelId: string): string {
  return drafts.get(channelId) ?? '';
}

/** Stores the text as the channel's draft; an empty text leaves no draft behind. */
export function storeDraft(channelId: string, text: string): void {
  if (text === '') drafts.delete(channelId);
  else drafts.set(channelId, text);
}

export function clearDraft(channelId: string): void {
  drafts.delete(channelId);
}
