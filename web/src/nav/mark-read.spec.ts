import { describe, expect, it, vi } from 'vitest';
import type { RestClient } from '../core/rest';
import { AppStore } from '../core/store.svelte';
import { readyPayload } from './fixtures/ready';
import { markRead, markSpaceRead } from './mark-read';

function signedIn() {
  const post = vi.fn(async () => undefined);
  const rest = { post, get: vi.fn(async () => []), url: (a: string) => a } as unknown as RestClient;
  const store = new AppStore({ rest, inShell: false });
  store.dispatch('ready', readyPayload());
  store.selectChannel('12');
  post.mockClear();
  return { store, post };
}

describe('mark as read', () => {
  it('acknowledges the newest message of each unread channel of the space, nothing else', () => {
    const { store, post } = signedIn();
    markSpaceRead(store, '1');
    // general is unread; memes is read, Lounge is voice, orphan has no message.
    expect(post.mock.calls).toEqual([['/channels/11/ack', { messageId: '900' }]]);
  });

  it('covers the direct conversations for the home view', () => {
    const { store, post } = signedIn();
    markSpaceRead(store, '@me');
    expect(post.mock.calls).toEqual([['/channels/31/ack', { messageId: '600' }]]);
  });

  it('ignores a failed acknowledgement and goes on with the next channel', async () => {
    const { store, post } = signedIn();
    store.readStates['41'] = { channelId: '41', lastReadId: '0', mentionCount: 0 };
    post.mockRejectedValueOnce(new Error('offline'));
    markRead(store, [store.channels['11'], store.channels['41']]);
    await Promise.resolve();
    expect(post).toHaveBeenCalledTimes(2);
  });
});
