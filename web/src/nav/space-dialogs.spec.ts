import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import type { RestClient } from '../core/rest';
import { AppStore } from '../core/store.svelte';
import { readyPayload } from './fixtures/ready';
import { acceptInvite, createSpace, InvitePreviewLoader, readInviteInput } from './space-dialogs.svelte';

const SERVER = 'https://chat.example.org';

function signedIn() {
  const rest = { post: vi.fn(), get: vi.fn(async (_path: string, _signal?: AbortSignal): Promise<unknown> => []), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.server = SERVER;
  store.dispatch('ready', readyPayload());
  rest.get.mockClear();
  return { store, rest };
}

const answer = {
  space: { id: '3', name: 'Garden', ownerId: '5' },
  channels: [
    { id: '50', kind: 'category', name: 'Text channels', position: 0 },
    { id: '51', kind: 'text', name: 'general', position: 1, parentId: '50' },
  ],
};

afterEach(() => vi.useRealTimers());

describe('creating a space', () => {
  it('posts the trimmed name with the default layout, then shows and selects the new space', async () => {
    const { store, rest } = signedIn();
    rest.post.mockResolvedValue(answer);
    await createSpace(store, '  Garden ');
    expect(rest.post).toHaveBeenCalledWith('/spaces', {
      name: 'Garden',
      channels: [
        { kind: 'category', name: 'Text channels' },
        { kind: 'text', name: 'general', parent: 0 },
        { kind: 'category', name: 'Voice channels' },
        { kind: 'voice', name: 'Voice', parent: 2 },
      ],
    });
    expect(store.spaceOrder).toEqual(['1', '2', '3']);
    expect(store.spaceId).toBe('3');
    expect(store.channelId).toBe('51');
    expect(store.channels['51'].spaceId).toBe('3');
  });

  it('adds the space once when its event arrived before the answer', async () => {
    const { store, rest } = signedIn();
    store.dispatch('space_create', answer);
    rest.post.mockResolvedValue(answer);
    await createSpace(store, 'Garden');
    expect(store.spaceOrder).toEqual(['1', '2', '3']);
  });

  it('rejects with the server code and changes nothing', async () => {
    const { store, rest } = signedIn();
    rest.post.mockRejectedValue(new ApiError('space_limit', 403));
    await expect(createSpace(store, 'Garden')).rejects.toMatchObject({ code: 'space_limit' });
    expect(store.spaceOrder).toEqual(['1', '2']);
  });
});

describe('joining a space', () => {
  it.each([
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    ['not a code', { kind: 'invalid' }],
    ['short', { kind: 'invalid' }],
    ['AbCd1234', { kind: 'code', code: 'AbCd1234' }],
    [`${SERVER}/invite/AbCd1234`, { kind: 'code', code: 'AbCd1234' }],
    ['quillmarch://invite/chat.example.org/AbCd1234', { kind: 'code', code: 'AbCd1234' }],
    ['https://other.example.net:8443/invite/AbCd1234', { kind: 'otherServer', host: 'other.example.net:8443' }],
  ])('reads %j', (value, expected) => {
    expect(readInviteInput(value, SERVER)).toEqual(expected);
  });

  it('accepts the invite and selects the space it names', async () => {
    const { store, rest } = signedIn();
    rest.post.mockResolvedValue(answer);
    const space = await acceptInvite(store, 'AbCd1234');
    expect(rest.post).toHaveBeenCalledWith('/invites/AbCd1234/accept');
    expect(space.name).toBe('Garden');
    expect(store.spaceId).toBe('3');
  });

  it('treats an answer without a space as a failure', async () => {
    const { store, rest } = signedIn();
    rest.post.mockResolvedValue({});
    await expect(acceptInvite(store, 'AbCd1234')).rejects.toMatchObject({ code: 'unknown' });
  });
});

describe('invite preview', () => {
  it('cancels the older request when a newer code comes, and keeps only the newer answer', async () => {
    const { store, rest } = signedIn();
    const pending: { resolve: (value: unknown) => void; signal: AbortSignal }[] = [];
    rest.get.mockImplementation((_path, signal) => new Promise((resolve) => pending.push({ resolve, signal: signal as AbortSignal })));
    const loader = new InvitePreviewLoader(store);
    loader.load('Aaaaaaaa');
    loader.load('Bbbbbbbb');
    expect(rest.get.mock.calls.map((call) => call[0])).toEqual(['/invites/Aaaaaaaa', '/invites/Bbbbbbbb']);
    expect(pending[0].signal.aborted).toBe(true);
    pending[1].resolve({ space: { name: 'Garden', memberCount: 4 } });
    pending[0].resolve({ space: { name: 'Stale', memberCount: 1 } });
    await Promise.resolve();
    await Promise.resolve();
    expect(loader.preview).toEqual({ code: 'Bbbbbbbb', name: 'Garden', memberCount: 4 });
  });

  it('shows the text of a refused code and forgets everything when the field empties', async () => {
    const { store, rest } = signedIn();
    rest.get.mockRejectedValue(new ApiError('invite_expired', 410));
    const loader = new InvitePreviewLoader(store);
    loader.load('Aaaaaaaa');
    await vi.waitFor(() => expect(loader.error).toBe('This invite has expired.'));
    loader.load(null);
    expect(loader.error).toBeNull();
    expect(loader.preview).toBeNull();
  });
});
