// One channel's cache entry. Its fields are reactive one by one, but the message list is held raw:
// the list and its records are replaced, never changed in place, so reading a message tracks nothing
// and costs no proxy.
import type { ChannelCache, Message } from './message-types';

export class ChannelEntry implements ChannelCache {
  msgs: readonly Message[] = $state.raw([]);
  hasMore = $state(true);
  loading = $state(false);
  error: string | null = $state(null);
  cutAfter: string | null = $state(null);

  constructor(msgs: readonly Message[] = []) {
    this.msgs = msgs;
  }
}
