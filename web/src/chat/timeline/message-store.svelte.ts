// The page's message cache: pages of messages per channel, pending sends, typing and read
// acknowledgements. Filled in by the timeline module; the composer calls these operations.
import type { Attachment, ChannelCache, Message } from './message-types';

export class MessageStore {
  get(_channelId: string): ChannelCache | undefined {
    return undefined;
  }
  send(_channelId: string, _content: string, _replyTo: Message | null, _attachments: Attachment[]): void {}
  async edit(_message: Message, _text: string): Promise<void> {}
  typingNow(_channelId: string): void {}
}

export const messages = new MessageStore();
