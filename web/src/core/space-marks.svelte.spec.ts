import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { AppStore } from './store.svelte';

const rest = { base: '', token: null, cookieSession: false, onUnauthorized: null, get: async () => [], post: async () => ({}), put: async () => undefined, del: async () => undefined };

function world(spaces: number) {
  const store = new AppStore({ rest: rest as never, inShell: false, gateway: () => ({ start() {}, stop() {}, nudge() {}, send() {} }) as never, log: () => {} });
  store.startSession({ server: '', token: 't', userId: '5', deviceId: 'd' });
  const ids = Array.from({ length: spaces }, (_, i) => String(100 + i));
  store.dispatch('ready', {
    sessionId: 's',
    user: { id: '5', username: 'me' },
    deviceId: 'd',
    spaces: ids.map((id) => ({ id, name: `s${id}` })),
    channels: ids.flatMap((id) => [0, 1].map((n) => ({ id: `${id}${n}`, kind: 'text', spaceId: id, name: `c${n}`, position: n, lastMessageId: '900' }))),
    dms: [],
    users: [],
    readStates: [],
  });
  store.focused = true;
  return { store, ids };
}

/** One marker per space as the rail draws it, counting how often each is worked out again. */
function watch(store: AppStore, ids: string[]) {
  const runs: Record<string, number> = {};
  const stop = $effect.root(() => {
    for (const id of ids) {
      const selected = $derived(store.selectedIn(id));
      const marks = $derived.by(() => {
        runs[id] = (runs[id] ?? 0) + 1;
        return store.spaceUnread(id, selected);
      });
      $effect.pre(() => void marks.unread);
    }
  });
  flushSync();
  return { runs, stop };
}

describe('space markers under change', () => {
  it('a switch of channel works out again only the spaces it left and entered; a read mark only its own', () => {
    const { store, ids } = world(6);
    store.selectChannel('1000');
    const { runs, stop } = watch(store, ids);
    const before = { ...runs };
    store.selectChannel('1030');
    flushSync();
    const again = ids.filter((id) => runs[id] !== before[id]);
    expect(again).toEqual(['100', '103']);
    expect(store.spaceUnread('100').unread).toBe(true);
    store.selectChannel('1031');
    flushSync();
    expect(ids.filter((id) => runs[id] !== before[id])).toEqual(['100', '103']);
    const settled = { ...runs };
    store.dispatch('read_state_update', { channelId: '1040', lastReadId: '900', mentionCount: 0 });
    flushSync();
    expect(ids.filter((id) => runs[id] !== settled[id])).toEqual(['104']);
    stop();
  });
});
