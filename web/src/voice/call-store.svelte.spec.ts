import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import type { Toast } from '../core/bridge';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import { AppStore, store as sharedStore } from '../core/store.svelte';
import type { ToastHandler } from '../layout/desktop-notifier.svelte';
import type { CallVoice } from './call-voice';
import { CallStore, type CallDeps } from './call-store.svelte';
import { quietNow, ringLoop } from './sounds';

// Names of others reach composed texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

const NOW = 1_800_000_000_000;
const ALONE_WAIT = 200_000;
const ME = { id: '1', username: 'me', displayName: 'Me', status: 'online' };

let store: AppStore;
let voice: CallVoice & { calls: string[] };
// Reactive, as the voice session's own state is.
const fake = $state({ channel: null as string | null, connected: false });
let rings: { soft: boolean; stopped: boolean }[];
let toasts: Toast[];
let cleared: string[];
let notices: [string, string, number | undefined][];
let posts: string[];
let postFails: unknown;
let windowShows: number;
let handler: ToastHandler | null;
let calls: CallStore;
let stop: () => void;

function make(overrides: Partial<CallDeps> = {}) {
  calls = new CallStore({
    store,
    inShell: true,
    rest: {
      post: (async (path: string) => {
        posts.push(path);
        if (postFails) throw postFails;
      }) as never,
    },
    voice,
    ringLoop: (soft = false) => {
      const ring = { soft, stopped: false };
      rings.push(ring);
      return () => (ring.stopped = true);
    },
    quietNow: () => false,
    notice: (text, kind, lifetime) => void notices.push([text, kind, lifetime]),
    showToast: (toast) => void toasts.push(toast),
    clearToast: (tag) => void cleared.push(tag),
    windowShow: async () => void windowShows++,
    registerToastHandler: (h) => {
      handler = h;
      return () => (handler = null);
    },
    now: () => Date.now(),
    ...overrides,
  });
  stop = calls.listen();
}

const ringing = () => rings.filter((r) => !r.stopped).map((r) => (r.soft ? 'ringback' : 'ring'));
const ringEvent = (channelId = '300', fromUserId = '2', expiresAt = NOW + 30_000) => ({ channelId, fromUserId, expiresAt });
const enterVoice = (userId: string, channelId: string | null) => store.dispatch('voice_state_update', { userId, channelId });

function inVoice(channelId: string | null, connected = true) {
  fake.channel = channelId;
  fake.connected = connected;
  flushSync();
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  Object.assign(settings, defaultSettings());
  store = new AppStore({ inShell: true });
  store.me = { ...ME };
  store.users['2'] = { id: '2', displayName: 'Ann' };
  store.users['3'] = { id: '3', displayName: 'Bob' };
  store.channels['300'] = { id: '300', kind: 'dm', memberIds: ['1', '2'] };
  store.channels['301'] = { id: '301', kind: 'group_dm', name: 'Crew', memberIds: ['1', '2', '3'] };
  store.channels['400'] = { id: '400', kind: 'voice', spaceId: '100', name: 'Lounge' };
  fake.channel = null;
  fake.connected = false;
  voice = {
    calls: [],
    channelId: () => fake.channel,
    connected: () => fake.connected,
    sharingScreen: () => false,
    join: async (channelId) => {
      voice.calls.push(`join ${channelId}`);
      fake.channel = channelId;
      return true;
    },
    leave: () => {
      voice.calls.push('leave');
      fake.channel = null;
    },
  };
  rings = [];
  toasts = [];
  cleared = [];
  notices = [];
  posts = [];
  postFails = null;
  windowShows = 0;
  handler = null;
  make();
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('incoming rings', () => {
  it.each([
    ['two minutes ahead is shown for 60 s', NOW + 120_000, 60_000],
    ['in the past is shown for 1 s', NOW - 5_000, 1_000],
    ['20 s ahead is shown for 20 s', NOW + 20_000, 20_000],
  ])('a ring expiring %s', (_, expiresAt, shownMs) => {
    store.dispatch('call_ring', ringEvent('300', '2', expiresAt));
    vi.advanceTimersByTime(shownMs - 1);
    expect(Object.keys(calls.incoming)).toEqual(['300']);
    vi.advanceTimersByTime(1);
    expect(calls.incoming).toEqual({});
    expect(cleared).toEqual(['call-300']);
    expect(ringing()).toEqual([]);
  });

  it.each([
    ['a space voice channel', '400', '2'],
    ['an unknown channel', '999', '2'],
    ['a direct channel I am not in', '302', '2'],
    ['a caller who is not in the conversation', '300', '3'],
    ['myself as the caller', '301', '1'],
  ])('ignores a ring for %s', (_, channelId, fromUserId) => {
    store.channels['302'] = { id: '302', kind: 'dm', memberIds: ['2', '3'] };
    store.dispatch('call_ring', ringEvent(channelId, fromUserId));
    expect([calls.incoming, toasts, ringing()]).toEqual([{}, [], []]);
  });

  it.each([
    ['a space voice channel', '400', []],
    ['an unknown channel', '999', []],
    ['a direct channel I am not in', '302', []],
    ['my direct channel', '300', ['join 300']],
  ])('a toast\'s Accept joins only a direct channel of mine: %s', (_, channelId, joins) => {
    store.channels['302'] = { id: '302', kind: 'dm', memberIds: ['2', '3'] };
    handler?.(`call:accept:${channelId}`);
    expect(voice.calls).toEqual(joins);
  });

  it('rings again for the same conversation without a second card, toast or ring sound, and lasts from the newest ring', () => {
    for (let i = 0; i < 50; i++) store.dispatch('call_ring', ringEvent('300', '2', NOW + 10_000 + i * 1000));
    expect([Object.keys(calls.incoming), toasts.length, rings.length]).toEqual([['300'], 1, 1]);
    vi.advanceTimersByTime(58_999);
    expect(Object.keys(calls.incoming)).toEqual(['300']);
    vi.advanceTimersByTime(1);
    expect([calls.incoming, ringing()]).toEqual([{}, []]);
  });

  it('one caller ringing in many conversations gets a card each and one toast', () => {
    const groups = Array.from({ length: 20 }, (_, i) => String(500 + i));
    for (const id of groups) store.channels[id] = { id, kind: 'group_dm', memberIds: ['1', '2', '3'] };
    for (const id of groups) store.dispatch('call_ring', ringEvent(id, '2'));
    expect([Object.keys(calls.incoming).length, toasts.map((t) => t.tag)]).toEqual([20, ['call-500']]);
    // Another caller still gets a toast of their own.
    store.dispatch('call_ring', ringEvent('301', '3'));
    expect(toasts.map((t) => t.tag)).toEqual(['call-500', 'call-301']);
  });

  it('rings and shows the call toast with its tag, arguments and buttons', () => {
    store.dispatch('call_ring', ringEvent('300'));
    store.dispatch('call_ring', ringEvent('301', '3'));
    expect(ringing()).toEqual(['ring']);
    expect(toasts).toEqual([
      {
        title: iso('Ann'),
        body: 'Incoming call …',
        tag: 'call-300',
        args: 'call:open:300',
        call: true,
        actions: [
          { label: 'Accept', args: 'call:accept:300' },
          { label: 'Decline', args: 'call:decline:300' },
        ],
      },
      expect.objectContaining({ title: `${iso('Bob')} · ${iso('Crew')}`, tag: 'call-301', args: 'call:open:301' }),
    ]);
    // The loop keeps ringing while one ring is left.
    store.dispatch('call_end', { channelId: '300', userId: '2', reason: 'timeout' });
    expect(ringing()).toEqual(['ring']);
    store.dispatch('call_end', { channelId: '301', userId: '3', reason: 'timeout' });
    expect(ringing()).toEqual([]);
    expect(cleared).toEqual(['call-300', 'call-301']);
  });

  it.each([
    ['from a blocked user', () => {
      store.relationships['2'] = { userId: '2', kind: 'blocked', user: { id: '2' } };
    }],
    ['for the call I am in', () => inVoice('300')],
    ['for the call the server has me in', () => {
      store.voiceStates['1'] = { userId: '1', channelId: '300' };
    }],
  ])('ignores a ring %s', (_, arrange) => {
    arrange();
    store.dispatch('call_ring', ringEvent('300'));
    expect([calls.incoming, rings, toasts]).toEqual([{}, [], []]);
  });

  it('shows no toast with toasts off or outside the shell, but still rings and keeps the card', () => {
    settings.toasts = false;
    store.dispatch('call_ring', ringEvent('300'));
    stop();
    cleared = [];
    settings.toasts = true;
    make({ inShell: false });
    store.dispatch('call_ring', ringEvent('301', '3'));
    expect(toasts).toEqual([]);
    expect(Object.keys(calls.incoming)).toEqual(['301']);
    calls.clearRing('301');
    expect(cleared).toEqual([]);
  });

  it('in "dnd" shows the card without ring sound or toast', () => {
    stop();
    const context = vi.fn();
    vi.stubGlobal('AudioContext', context);
    sharedStore.me = { ...ME, status: 'dnd' };
    sharedStore.channels['300'] = { id: '300', kind: 'dm', memberIds: ['1', '2'] };
    try {
      make({ store: sharedStore, ringLoop, quietNow: () => quietNow() });
      sharedStore.dispatch('call_ring', ringEvent('300'));
      expect(Object.keys(calls.incoming)).toEqual(['300']);
      expect(toasts).toEqual([]);
      expect(context).not.toHaveBeenCalled();
    } finally {
      sharedStore.me = null;
      delete sharedStore.channels['300'];
      vi.unstubAllGlobals();
    }
  });

  it('clears the ring when I enter that call from elsewhere', () => {
    store.dispatch('call_ring', ringEvent('300'));
    enterVoice('1', '300');
    expect(calls.incoming).toEqual({});
    expect(ringing()).toEqual([]);
  });
});

describe('a ring that must end before it expires', () => {
  it.each([
    ['I block the caller', 'relationship_update', { userId: '2', kind: 'blocked', user: { id: '2', displayName: 'Ann' } }],
    ['the direct message goes away', 'channel_delete', { id: '300' }],
  ])('%s: card, ring and toast go', (_, op, data) => {
    store.dispatch('call_ring', ringEvent('300', '2'));
    store.dispatch('call_ring', ringEvent('301', '3'));
    store.dispatch(op, data);
    expect(Object.keys(calls.incoming)).toEqual(['301']);
    expect(cleared).toEqual(['call-300']);
    store.dispatch('call_end', { channelId: '301', userId: '3', reason: 'timeout' });
    expect(ringing()).toEqual([]);
  });

  it('a friend request from the caller leaves the ring alone', () => {
    store.dispatch('call_ring', ringEvent('300', '2'));
    store.dispatch('relationship_update', { userId: '2', kind: 'incoming', user: { id: '2', displayName: 'Ann' } });
    expect([Object.keys(calls.incoming), ringing()]).toEqual([['300'], ['ring']]);
  });
});

describe('accepting and declining', () => {
  it.each([
    ['call:accept:300', true, ['clear', 'window', 'open', 'join 300']],
    ['call:decline:300', true, ['clear', 'POST /calls/300/decline']],
    ['call:open:300', true, ['open']],
    ['call:foo:300', true, ['open']],
    ['call:accept', false, []],
    ['call:accept:', false, []],
    ['open:300', false, []],
    ['agent:call:300', false, []],
  ])('the toast argument %s', async (args, handled, effects) => {
    store.dispatch('call_ring', ringEvent('300'));
    expect(handler!(args)).toBe(handled);
    await vi.advanceTimersByTimeAsync(0);
    const seen = [
      ...(calls.incoming['300'] ? [] : ['clear']),
      ...(windowShows > 0 ? ['window'] : []),
      ...(store.channelId === '300' ? ['open'] : []),
      ...voice.calls,
      ...posts.map((p) => `POST ${p}`),
    ];
    expect(seen).toEqual(effects);
  });

  it('declines even when the server refuses, and opens no unknown channel', async () => {
    postFails = new ApiError('not_found', 404);
    store.dispatch('call_ring', ringEvent('777'));
    calls.decline('777');
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.incoming).toEqual({});
    expect(handler!('call:open:777')).toBe(true);
    expect(store.channelId).toBeNull();
  });
});

describe('starting a call', () => {
  it('joins, rings the others and plays the ringback until someone joins', async () => {
    await calls.start('300');
    expect([voice.calls, posts, calls.outgoing, ringing()]).toEqual([['join 300'], ['/calls/300/ring'], '300', ['ringback']]);
    enterVoice('2', '300');
    expect([calls.outgoing, ringing()]).toEqual([null, []]);
  });

  it('joins without ringing when the other member is already connected', async () => {
    store.voiceStates['2'] = { userId: '2', channelId: '300' };
    await calls.start('300');
    expect([voice.calls, posts, calls.outgoing, rings]).toEqual([['join 300'], [], null, []]);
  });

  it('shows the error of a refused ring and stays in the call', async () => {
    postFails = new ApiError('rate_limited', 429);
    await calls.start('300');
    expect(notices.map(([, kind]) => kind)).toEqual(['error']);
    expect(notices[0][0]).not.toBe('');
    expect([calls.outgoing, voice.calls, rings]).toEqual([null, ['join 300'], []]);
  });

  it('rings nobody when the join went elsewhere', async () => {
    voice.join = async () => false;
    await calls.start('300');
    expect([posts, calls.outgoing]).toEqual([[], null]);
  });

  it('stops ringing when I move to another channel', async () => {
    await calls.start('300');
    enterVoice('1', '400');
    expect([calls.outgoing, ringing()]).toEqual([null, []]);
  });

  it.each([
    ['declined by the only other member', '300', [], 'declined', ['The call was declined.'], ['join 300', 'leave']],
    ['unanswered', '300', [], 'timeout', ['Nobody answered.'], ['join 300', 'leave']],
    ['declined by one of a group while another is connected', '301', ['3'], 'declined', [], ['join 301']],
    ['ended for another reason', '300', [], 'cancelled', [], ['join 300']],
  ])('%s', async (_, channelId, connected, reason, shown, voiceCalls) => {
    await calls.start(channelId);
    for (const id of connected) store.voiceStates[id] = { userId: id, channelId };
    store.dispatch('call_end', { channelId, userId: '2', reason });
    expect([calls.outgoing, ringing()]).toEqual([null, []]);
    expect(notices.map(([text]) => text)).toEqual(shown);
    expect(voice.calls).toEqual(voiceCalls);
  });

  it('hears a decline that comes before the ring’s own answer, and then does not ring back', async () => {
    let answer = () => {};
    stop();
    make({ rest: { post: (() => new Promise<void>((done) => (answer = done))) as never } });
    const started = calls.start('300');
    await vi.waitFor(() => expect(calls.outgoing).toBe('300'));
    store.dispatch('call_end', { channelId: '300', userId: '2', reason: 'declined' });
    answer();
    await started;
    expect(notices.map(([text]) => text)).toEqual(['The call was declined.']);
    expect([calls.outgoing, ringing(), voice.calls]).toEqual([null, [], ['join 300', 'leave']]);
  });

  it('ignores my own decline on another device', async () => {
    await calls.start('300');
    store.dispatch('call_end', { channelId: '300', userId: '1', reason: 'declined' });
    expect(calls.outgoing).toBe('300');
  });
});

describe('alone in a call', () => {
  it('ends the call after 180 s alone, unless somebody joins meanwhile', () => {
    inVoice('300');
    vi.advanceTimersByTime(179_999);
    expect(voice.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(notices).toEqual([['Call ended – you were alone for 3 minutes.', 'info', 8000]]);
    expect(voice.calls).toEqual(['leave']);
  });

  it('cancels the timer when somebody joins, and starts afresh when they leave', () => {
    inVoice('300');
    vi.advanceTimersByTime(100_000);
    enterVoice('2', '300');
    flushSync();
    vi.advanceTimersByTime(100_000);
    expect(voice.calls).toEqual([]);
    enterVoice('2', null);
    flushSync();
    vi.advanceTimersByTime(179_999);
    expect(voice.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(voice.calls).toEqual(['leave']);
  });

  it.each([
    ['a space voice channel', '400', true],
    ['a call still connecting', '300', false],
  ])('does not watch %s', (_, channelId, connected) => {
    inVoice(channelId, connected);
    vi.advanceTimersByTime(ALONE_WAIT);
    expect(voice.calls).toEqual([]);
  });
});
