import { describe, expect, it, vi } from 'vitest';
import type { RestClient } from '../core/rest';
import { AppStore } from '../core/store.svelte';
import { readyPayload } from './fixtures/ready';
import { memberRows } from './members';

// The ready selects Lab, whose member list then loads from the fake.
function space(list: unknown[], presences: unknown[], meOver: Record<string, unknown> = {}) {
  const rest = { get: vi.fn(async () => list), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.dispatch('ready', readyPayload({ presences, user: { id: '5', displayName: 'Mia Meyer', ...meOver } }));
  return store;
}

const member = (userId: string, displayName: string) => ({ userId, user: { id: userId, displayName } });

describe('members panel lists', () => {
  it('splits by presence and sorts each list by name as people read it', async () => {
    const store = space(
      [member('5', 'Mia Meyer'), member('6', 'Ärger'), member('7', 'bob'), member('8', 'Carl'), member('9', 'Zed')],
      [
        { userId: '6', status: 'dnd', statusText: 'busy' },
        { userId: '7', status: 'idle' },
        { userId: '8', status: 'invisible', statusText: 'hidden' },
        { userId: '9', status: 'online' },
      ],
      { status: 'online', statusText: 'on call' },
    );
    await vi.waitFor(() => expect(store.members['1']).toBeDefined());
    const { online, offline } = memberRows(store, '1', 'de');
    // A plain text sort would put "Carl" and "Zed" before "bob" and "Ärger" last.
    expect(online.map((row) => row.name)).toEqual(['Ärger', 'bob', 'Mia Meyer', 'Zed']);
    expect(online.map((row) => row.statusText)).toEqual(['busy', '', 'on call', '']);
    expect(offline.map((row) => [row.name, row.status, row.statusText])).toEqual([['Carl', 'invisible', '']]);
  });

  it('lists me among the offline ones while I am invisible, without my status text', async () => {
    const store = space([member('5', 'Mia Meyer')], [], { status: 'invisible', statusText: 'secret' });
    await vi.waitFor(() => expect(store.members['1']).toBeDefined());
    const { online, offline } = memberRows(store, '1', 'en');
    expect(online).toEqual([]);
    expect(offline.map((row) => [row.name, row.statusText])).toEqual([['Mia Meyer', '']]);
  });
});
