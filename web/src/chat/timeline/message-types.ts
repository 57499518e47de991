// Messages as the timeline keeps them: the server's record plus the client-only send state. A
// message record is never changed once made: an edit, a reaction or a pin makes a new record in its
// place, so the timeline reads plain objects and a changed message is a changed reference.
import type { User } from '../../core/store-types';

export interface Attachment {
  id: string;
  filename: string;
  size: number;
  mime: string;
  url: string;
  thumbUrl?: string | null;
  width?: number | null;
  height?: number | null;
}

export interface Reaction {
  readonly emoji: string;
  readonly count: number;
  readonly me: boolean;
}

export interface ReferencedMessage {
  id: string;
  authorId?: string;
  content?: string;
  deleted?: boolean;
}

export interface Message {
  readonly id: string;
  readonly channelId: string;
  readonly authorId: string;
  readonly author?: User;
  readonly content: string;
  readonly replyToId?: string | null;
  readonly referencedMessage?: ReferencedMessage | null;
  readonly mentions?: readonly string[];
  readonly mentionsEveryone?: boolean;
  readonly attachments: readonly Attachment[];
  readonly reactions: readonly Reaction[];
  readonly pinned?: boolean;
  /** Nothing when the server sent no usable time: the message is then shown without one. */
  readonly createdAt: number | null;
  readonly editedAt?: number | null;
  readonly nonce?: string;
  readonly pending?: boolean;
  readonly failed?: string | null;
}

export interface ChannelCache {
  /**
   * Confirmed messages in ascending id order, then pending ones in the order they were sent. The
   * list is replaced whole on every change, never changed in place.
   */
  msgs: readonly Message[];
  hasMore: boolean;
  loading: boolean;
  error: string | null;
  /**
   * Set when loading older history dropped newer messages to stay within the per-channel limit: the
   * id of the newest message still kept before that hole. Anything cached after it lies beyond the
   * hole and is not shown until the newest page is loaded again.
   */
  cutAfter: string | null;
}
