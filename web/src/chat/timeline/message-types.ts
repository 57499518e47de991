// Messages as the timeline keeps them: the server's record plus the client-only send state.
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
  emoji: string;
  count: number;
  me: boolean;
}

export interface ReferencedMessage {
  id: string;
  authorId?: string;
  content?: string;
  deleted?: boolean;
}

export interface Message {
  id: string;
  channelId: string;
  authorId: string;
  author?: User;
  content: string;
  replyToId?: string | null;
  referencedMessage?: ReferencedMessage | null;
  mentions?: string[];
  mentionsEveryone?: boolean;
  attachments: Attachment[];
  reactions: Reaction[];
  pinned?: boolean;
  /** Nothing when the server sent no usable time: the message is then shown without one. */
  createdAt: number | null;
  editedAt?: number | null;
  nonce?: string;
  pending?: boolean;
  failed?: string | null;
}

export interface ChannelCache {
  /** Confirmed messages in ascending id order, then pending ones in the order they were sent. */
  msgs: Message[];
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
