// What blocking promises ("You will no longer see their messages"): the messages of a member I
// blocked stay behind a line that the reader may open, in the timeline, in replies and in search.
import type { AppStore } from '../../core/store.svelte';

export const blockedAuthor = (store: Pick<AppStore, 'relation'>, authorId: string | undefined): boolean =>
  authorId !== undefined && store.relation(authorId)?.kind === 'blocked';
