import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../core/api-error';
import { useSettingsStorage } from '../../core/settings.svelte';
import { AppStore } from '../../core/store.svelte';
import type { RestClient } from '../../core/rest';
import { MessageStore, randomNonce } from './message-store.svelte';
import { FakeRest, deferred, ids, msg, pagedHistory, type Call } from './fixtures/history';

const ME = '1';
const OTHER = '7';
const CH = '10';

function setup(answer?: (call: Call) => unknown) {
  const rest = new FakeRest(answer);
  const app = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  app.me = { id: ME, displayName: 'Me' };
  app.channels = { [CH]: { id: CH, kind: 'text', spaceId: '5' }, '11': { id: '11', kind: 'text', spaceId: '5' } };
  let n = 0;
  const messages = new MessageStore({ rest, app, nonce: () => `nonce-${++n}`, now: () => Date.now() });
  stores.push(messages);
  return { rest, app, messages };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const stores: MessageStore[] = [];
const gets = (rest: FakeRest) => rest.calls.filter((c) => c.method === 'GET');

beforeEach(() => useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} }));
afterEach(() => {
  stores.splice(0).forEach((s) => s.dispose());
  vi.useRealTimers();
});

describe('pages of history', () => {
  // Each step after opening: what loadOlder answered, then the cached count and hasMore.
  it.each<[number, [number, boolean], [boolean, number, boolean][]]>([
    [49, [49, false], [[false, 49, false]]],
    [50, [50, true], [[false, 50, false]]],
    [120, [50, true], [[true, 100, true], [true, 120, false], [false, 120, false]]],
  ])('a history of %i messages', async (size, [count, more], steps) => {
    const { rest, messages } = setup(pagedHistory(CH, ids(size)));
    await messages.open(CH);
    expect(messages.get(CH)).toMatchObject({ hasMore: more, loading: false, error: null });
    expect(messages.get(CH)!.msgs).toHaveLength(count);
    for (const [answered, after, stillMore] of steps) {
      expect(await messages.loadOlder(CH)).toBe(answered);
      expect([messages.get(CH)!.msgs.length, messages.get(CH)!.hasMore]).toEqual([after, stillMore]);
    }
    // Once the start of history is known, nothing more is asked for.
    const requests = gets(rest).length;
    await messages.loadOlder(CH);
    expect(gets(rest)).toHaveLength(requests);
  });

  it('asks for the newest page, then for the page before the oldest message', async () => {
    const history = ids(80);
    const { rest, messages } = setup(pagedHistory(CH, history));
    await messages.open(CH);
    await messages.loadOlder(CH);
    expect(gets(rest).map((c) => c.path)).toEqual([`/channels/${CH}/messages?limit=50`, `/channels/${CH}/messages?before=${history[30]}&limit=50`]);
  });

  // What the cache held each time the caller was told an older page is here.
  it.each<[string, (call: Call) => unknown, number[]]>([
    ['a page', pagedHistory(CH, ids(80)), [50]],
    ['the start of history', pagedHistory(CH, ids(50)), [50]],
    ['a failure', (call) => (call.path.includes('before=') ? Promise.reject(new ApiError('network', 0)) : pagedHistory(CH, ids(80))(call)), []],
  ])('the caller hears of an older page just before it goes into the cache, and of none that failed: %s', async (_name, answer, seen) => {
    const { messages } = setup(answer);
    await messages.open(CH);
    const cached: number[] = [];
    await messages.loadOlder(CH, () => cached.push(messages.get(CH)!.msgs.length));
    expect(cached).toEqual(seen);
  });

  it('keeps a load failure as the entry’s error and answers false', async () => {
    const { messages } = setup(() => Promise.reject(new ApiError('network', 0)));
    await messages.open(CH);
    expect(messages.get(CH)).toMatchObject({ msgs: [], error: 'network', loading: false });
  });

  // A body that is no list (cut off or empty, which the client reads as nothing, or null) is a
  // failure: taken for an empty page it would show the start of a history that was never loaded.
  it.each<[string, unknown]>([
    ['no body', undefined],
    ['null', null],
    ['an object', { messages: [] }],
  ])('takes a history answer with %s for a failure', async (_name, body) => {
    const { messages } = setup(() => body);
    await messages.open(CH);
    expect(messages.get(CH)).toMatchObject({ msgs: [], error: 'unknown', loading: false, hasMore: true });
  });

  it('cuts to the oldest 250 after loading older pages, and the newest page closes the hole again', async () => {
    const history = ids(400);
    const { messages } = setup(pagedHistory(CH, history));
    await messages.open(CH);
    messages.send(CH, 'unsent', null, []);
    for (let i = 0; i < 5; i++) await messages.loadOlder(CH);
    const entry = messages.get(CH)!;
    // 300 fetched (history[100..399]); the oldest 250 stay, the local message too.
    expect(entry.msgs).toHaveLength(251);
    expect([entry.msgs[0].id, entry.msgs[249].id, entry.msgs[250].content]).toEqual([history[100], history[349], 'unsent']);
    expect(entry.cutAfter).toBe(history[349]);
    expect(entry.hasMore).toBe(true);

    await messages.loadNewest(CH);
    expect(entry.msgs.map((m) => m.id)).toEqual([...history.slice(350), entry.msgs[50].id]);
    expect(entry.msgs[50].content).toBe('unsent');
    expect([entry.cutAfter, entry.hasMore]).toEqual([null, true]);
  });
});

describe('a jump far back', () => {
  const unique = (list: readonly { id: string }[]) => new Set(list.map((m) => m.id)).size === list.length;

  it('asks for the page that ends with the message, then closes the hole from the newer side without a copy', async () => {
    const history = ids(300);
    const target = history[100];
    const { rest, messages } = setup(pagedHistory(CH, history));
    await messages.open(CH);
    expect(await messages.loadUpTo(CH, target)).toBe(true);
    const entry = messages.get(CH)!;
    expect(gets(rest).at(-1)!.path).toBe(`/channels/${CH}/messages?before=${history[101]}&limit=50`);
    expect([entry.msgs[0].id, entry.msgs[49].id, entry.msgs[50].id, entry.cutAfter]).toEqual([history[51], target, history[250], target]);

    await messages.fillHole(CH);
    // Three pages reach down to the message's own page, whose messages are cached once only.
    expect(gets(rest).slice(2).map((c) => new URL(c.path, 'http://x').searchParams.get('before'))).toEqual([history[250], history[200], history[150]]);
    expect(entry.msgs.map((m) => m.id)).toEqual(history.slice(51));
    expect([entry.cutAfter, entry.hasMore, unique(entry.msgs)]).toEqual([null, true, true]);
  });

  it('beyond the per-channel limit keeps only the page of the message; the present comes back with the newest page', async () => {
    const history = ids(1000);
    const { messages } = setup(pagedHistory(CH, history));
    await messages.open(CH);
    messages.send(CH, 'unsent', null, []);
    await messages.loadUpTo(CH, history[300]);
    await messages.fillHole(CH);
    const entry = messages.get(CH)!;
    expect(entry.msgs.map((m) => m.id)).toEqual([...history.slice(251, 301), entry.msgs[50].id]);
    expect([entry.msgs[50].content, entry.cutAfter]).toEqual(['unsent', history[300]]);

    // Older pages go on from there, and the hole stays where it was.
    await messages.loadOlder(CH);
    expect([entry.msgs[0].id, entry.cutAfter]).toEqual([history[201], history[300]]);
    await messages.loadNewest(CH);
    expect([entry.msgs[0].id, entry.cutAfter]).toEqual([history[950], null]);
  });

  it('answers false for a message the server no longer has, and changes nothing', async () => {
    const history = ids(300);
    const { messages } = setup(pagedHistory(
      CH,
      history.filter((id) => id !== history[100]),
    ));
    await messages.open(CH);
    const before = messages.get(CH)!.msgs;
    expect(await messages.loadUpTo(CH, history[100])).toBe(false);
    expect(messages.get(CH)).toMatchObject({ msgs: before, cutAfter: null });
  });

  it('merges the pages by id: a message that came by event into the hole is not doubled', async () => {
    const history = ids(300);
    const { messages } = setup(pagedHistory(CH, history));
    await messages.open(CH);
    await messages.loadUpTo(CH, history[100]);
    messages.upsert(msg(history[180], { channelId: CH }));
    messages.upsert(msg(history[60], { channelId: CH }));
    await messages.fillHole(CH);
    const entry = messages.get(CH)!;
    expect(entry.msgs.map((m) => m.id)).toEqual(history.slice(51));
    expect([entry.cutAfter, unique(entry.msgs)]).toEqual([null, true]);
  });
});

describe('cached channels', () => {
  const channels = ['11', '12', '13', '14', '15', '16'];
  const answerAll = (call: Call) => pagedHistory(call.path.split('/')[2], ids(3))(call);

  it('a sixth channel drops the least recently opened one, which is fetched afresh on return', async () => {
    const { rest, messages } = setup(answerAll);
    for (const id of channels.slice(0, 5)) await messages.open(id);
    await messages.open('11'); // used again: now "12" is the least recent
    await messages.open('16');
    expect(channels.filter((id) => messages.get(id))).toEqual(['11', '13', '14', '15', '16']);
    await messages.open('12');
    expect(gets(rest).filter((c) => c.path.startsWith('/channels/12/'))).toHaveLength(2);
    expect(messages.get('12')!.msgs).toHaveLength(3);
  });

  it('leaves alone an entry that was dropped while its page was loading', async () => {
    const slow = deferred();
    const { messages } = setup((call) => (call.path.startsWith('/channels/11/') ? slow.promise : answerAll(call)));
    const first = messages.open('11');
    for (const id of channels.slice(1)) await messages.open(id);
    slow.resolve([msg('5', { channelId: '11' })]);
    await first;
    expect(messages.get('11')).toBeUndefined();
  });

  it('"ready" drops every cached channel', async () => {
    const { app, messages } = setup(answerAll);
    await messages.open('11');
    app.dispatch('ready', {});
    expect(messages.get('11')).toBeUndefined();
  });
});

describe('sending', () => {
  const SENT = ids(3)[2];
  const confirmed = () => ({ ...msg(SENT, { channelId: CH, authorId: ME, content: 'hello' }), nonce: 'nonce-1' });

  it.each(['the event', 'the answer'])('a message confirmed first by %s is listed once', async (first) => {
    const answer = deferred();
    const { app, rest, messages } = setup((call) => (call.method === 'POST' ? answer.promise : pagedHistory(CH, ids(2))(call)));
    await messages.open(CH);
    const reply = messages.get(CH)!.msgs[1];
    messages.send(CH, 'hello', reply, [{ id: '77', filename: 'a.txt', size: 1, mime: 'text/plain', url: '/f' }]);
    expect(messages.get(CH)!.msgs[2]).toMatchObject({ id: 'pending-nonce-1', pending: true, authorId: ME, referencedMessage: { id: reply.id, content: reply.content } });
    expect(rest.calls.at(-1)).toEqual({
      method: 'POST',
      path: `/channels/${CH}/messages`,
      body: { content: 'hello', replyToId: reply.id, attachmentIds: ['77'], nonce: 'nonce-1' },
    });

    const byEvent = async () => app.dispatch('message_create', confirmed());
    const byAnswer = async () => {
      answer.resolve(confirmed());
      await flush();
    };
    for (const step of first === 'the event' ? [byEvent, byAnswer] : [byAnswer, byEvent]) {
      await step();
      expect(messages.get(CH)!.msgs.map((m) => m.id)).toEqual(ids(3));
    }
    const list = messages.get(CH)!.msgs;
    expect(list[2].pending).toBe(false);
  });

  // Only a refusal for a block, in a one-to-one conversation, tells the page that the peer blocked me.
  it.each<[string, string, string, Record<string, true>]>([
    ['a block in a direct conversation', 'dm', 'blocked', { [OTHER]: true }],
    ['a block in a space channel', 'text', 'blocked', {}],
    ['another refusal in a direct conversation', 'dm', 'not_friends', {}],
  ])('a send refused for %s', async (_name, kind, code, learned) => {
    const { app, messages } = setup((call) => (call.method === 'POST' ? Promise.reject(new ApiError(code, 403)) : []));
    app.channels[CH] = kind === 'dm' ? { id: CH, kind: 'dm', memberIds: [ME, OTHER] } : { id: CH, kind: 'text', spaceId: '5' };
    await messages.open(CH);
    messages.send(CH, 'hello', null, []);
    await flush();
    expect(messages.get(CH)!.msgs[0]).toMatchObject({ failed: code });
    expect(app.blockedBy).toEqual(learned);
  });

  it('a failed send keeps the message with its code; retry sends it again, discard drops it', async () => {
    let fail = true;
    const { rest, messages } = setup((call) => {
      if (call.method !== 'POST') return [];
      if (fail) return Promise.reject(new ApiError('slow_mode', 429));
      return confirmed();
    });
    await messages.open(CH);
    messages.send(CH, 'hello', null, []);
    await flush();
    expect(messages.get(CH)!.msgs[0]).toMatchObject({ pending: false, failed: 'slow_mode' });

    fail = false;
    messages.retry(messages.get(CH)!.msgs[0]);
    expect(messages.get(CH)!.msgs[0]).toMatchObject({ pending: true, failed: null });
    await flush();
    expect(messages.get(CH)!.msgs.map((m) => m.id)).toEqual([SENT]);
    expect(rest.calls.filter((c) => c.method === 'POST')).toHaveLength(2);

    fail = true;
    messages.send(CH, 'again', null, []);
    await flush();
    messages.discard(messages.get(CH)!.msgs[1]);
    expect(messages.get(CH)!.msgs.map((m) => m.id)).toEqual([SENT]);
  });

  // Each way a channel's cache entry goes away while a send failed and another is still on its way.
  it.each<[string, (ctx: ReturnType<typeof setup>) => Promise<void>]>([
    ['a reconnect', async ({ app }) => app.dispatch('ready', {})],
    ['an eviction', async ({ messages }) => void (await Promise.all(['11', '12', '13', '14', '15'].map((id) => messages.open(id))))],
    ['a reload of the channel', async ({ messages }) => messages.invalidate()],
  ])('unsent messages come back with their channel after %s, until retried or discarded', async (_name, drop) => {
    const second = deferred();
    let posts = 0;
    const ctx = setup((call) => {
      if (call.method !== 'POST') return pagedHistory(call.path.split('/')[2], ids(2))(call);
      posts++;
      if (posts === 1) return Promise.reject(new ApiError('network', 0));
      if (posts === 2) return second.promise;
      return { ...msg(ids(3)[2], { channelId: CH, authorId: ME, content: 'first' }), nonce: 'nonce-1' };
    });
    const { messages } = ctx;
    await messages.open(CH);
    messages.send(CH, 'first', null, []);
    await flush();
    messages.send(CH, 'second', null, []);
    await drop(ctx);
    second.reject(new ApiError('network', 0));
    await flush();
    expect(messages.get(CH)).toBeUndefined();

    await messages.open(CH);
    const shown = () => messages.get(CH)!.msgs.map((m) => [m.content, m.failed ?? null]);
    expect(shown()).toEqual([
      ['message ' + ids(2)[0], null],
      ['message ' + ids(2)[1], null],
      ['first', 'network'],
      ['second', 'network'],
    ]);
    messages.retry(messages.get(CH)!.msgs[2]);
    messages.discard(messages.get(CH)!.msgs[3]);
    await flush();
    expect(messages.get(CH)!.msgs.map((m) => [m.id, m.content, Boolean(m.pending || m.failed)])).toEqual([
      [ids(2)[0], 'message ' + ids(2)[0], false],
      [ids(2)[1], 'message ' + ids(2)[1], false],
      [ids(3)[2], 'first', false],
    ]);
  });

  it('a send confirmed while its channel is not cached is not kept as unsent', async () => {
    const answer = deferred();
    const { app, messages } = setup((call) => (call.method === 'POST' ? answer.promise : pagedHistory(CH, ids(2))(call)));
    await messages.open(CH);
    messages.send(CH, 'hello', null, []);
    app.dispatch('ready', {});
    answer.resolve({ ...msg(ids(3)[2], { channelId: CH, authorId: ME, content: 'hello' }), nonce: 'nonce-1' });
    await flush();
    await messages.open(CH);
    expect(messages.get(CH)!.msgs.filter((m) => m.pending || m.failed)).toEqual([]);
  });

  it('signing out forgets unsent messages, which belong to that account', async () => {
    const { app, messages } = setup((call) => (call.method === 'POST' ? Promise.reject(new ApiError('network', 0)) : []));
    await messages.open(CH);
    messages.send(CH, 'hello', null, []);
    await flush();
    app.dispatch('session_end', {});
    await messages.open(CH);
    expect(messages.get(CH)!.msgs).toEqual([]);
  });

  it('does nothing while signed out', () => {
    const { app, rest, messages } = setup();
    app.me = null;
    messages.send(CH, 'hello', null, []);
    expect(rest.calls).toEqual([]);
  });
});

describe('events on cached messages', () => {
  async function withMessage() {
    const ctx = setup(() => [msg('500', { channelId: CH, authorId: OTHER, attachments: [{ id: '9', filename: 'a', size: 1, mime: '', url: '' }] })]);
    await ctx.messages.open(CH);
    return { ...ctx, message: () => ctx.messages.find(CH, '500') };
  }

  it.each<[string, object, object | undefined]>([
    ['message_update', { id: '500', content: 'changed', editedAt: '2024-05-10T10:00:00Z' }, { content: 'changed', editedAt: Date.UTC(2024, 4, 10, 10) }],
    ['channel_pins_update', { messageId: '500', pinned: true }, { pinned: true }],
    ['attachment_delete', { messageId: '500', id: '9' }, { attachments: [] }],
    ['message_delete', { id: '500' }, undefined],
  ])('%s', async (op, data, expected) => {
    const { app, message } = await withMessage();
    app.dispatch(op, { channelId: CH, ...data });
    if (expected) expect(message()).toMatchObject(expected);
    else expect(message()).toBeUndefined();
  });

  it('my own reaction, applied at once, is not counted again when the server echoes it', async () => {
    const { app, rest, messages, message } = await withMessage();
    await messages.toggleReaction(message()!, '👍', true);
    expect(rest.calls.at(-1)).toMatchObject({ method: 'PUT', path: `/channels/${CH}/messages/500/reactions/${encodeURIComponent('👍')}` });
    app.dispatch('reaction_add', { channelId: CH, messageId: '500', userId: ME, emoji: '👍' });
    app.dispatch('reaction_add', { channelId: CH, messageId: '500', userId: OTHER, emoji: '👍' });
    expect(message()!.reactions).toEqual([{ emoji: '👍', count: 2, me: true }]);

    await messages.toggleReaction(message()!, '👍', false); // taking mine back needs no capability
    app.dispatch('reaction_remove', { channelId: CH, messageId: '500', userId: ME, emoji: '👍' });
    expect(message()!.reactions).toEqual([{ emoji: '👍', count: 1, me: false }]);
  });

  it('refuses adding a reaction without the capability, before changing anything', async () => {
    const { rest, messages, message } = await withMessage();
    const requests = rest.calls.length;
    expect(await messages.toggleReaction(message()!, '🔥', false)).toBe('denied');
    expect([message()!.reactions, rest.calls.length]).toEqual([[], requests]);
  });
});

describe('typing', () => {
  it('shows others for 8 s after their signal, until they send, and never me', async () => {
    vi.useFakeTimers();
    const { app, messages } = setup(() => []);
    await messages.open(CH);
    app.dispatch('typing_start', { channelId: CH, userId: OTHER });
    app.dispatch('typing_start', { channelId: CH, userId: '8' });
    app.dispatch('typing_start', { channelId: CH, userId: ME });
    expect(messages.typingUsers(CH)).toEqual([OTHER, '8']);
    app.dispatch('message_create', msg('900', { channelId: CH, authorId: '8' }));
    expect(messages.typingUsers(CH)).toEqual([OTHER]);
    vi.advanceTimersByTime(7999);
    expect(messages.typingUsers(CH)).toEqual([OTHER]);
    vi.advanceTimersByTime(2001); // the next sweep after the expiry
    expect(messages.typing).toEqual({});
  });

  it('signals my typing at most every 3 s across channels and ignores failures', async () => {
    vi.useFakeTimers();
    const { rest, messages } = setup(() => Promise.reject(new ApiError('network', 0)));
    messages.typingNow(CH);
    vi.advanceTimersByTime(2999);
    messages.typingNow('11');
    vi.advanceTimersByTime(1);
    messages.typingNow('11');
    expect(rest.calls.map((c) => c.path)).toEqual([`/channels/${CH}/typing`, '/channels/11/typing']);
  });

  it('crosses no block: typing of a blocked person is not shown, and none of mine goes to them', async () => {
    vi.useFakeTimers();
    const { app, rest, messages } = setup(() => []);
    const DM = '12';
    app.channels[DM] = { id: DM, kind: 'dm', memberIds: [ME, OTHER] };
    app.relationships = { [OTHER]: { userId: OTHER, kind: 'blocked', user: { id: OTHER, displayName: 'Otto' } } };
    app.dispatch('typing_start', { channelId: DM, userId: OTHER });
    app.dispatch('typing_start', { channelId: CH, userId: OTHER });
    app.dispatch('typing_start', { channelId: CH, userId: '8' });
    expect([messages.typingUsers(DM), messages.typingUsers(CH)]).toEqual([[], ['8']]);
    messages.typingNow(DM);
    expect(rest.calls).toEqual([]);
    // In a channel we share with others my typing goes out; the server keeps it from them.
    messages.typingNow(CH);
    expect(rest.calls.map((c) => c.path)).toEqual([`/channels/${CH}/typing`]);
    // Unblocked, they show again while their signal lasts.
    app.relationships = {};
    expect(messages.typingUsers(DM)).toEqual([OTHER]);
  });
});

describe('read acknowledgements', () => {
  function unread(app: AppStore, channelId: string, last: string) {
    app.channels[channelId].lastMessageId = last;
    app.readStates[channelId] = { channelId, lastReadId: '100', mentionCount: 3 };
  }
  const acks = (rest: FakeRest) => rest.calls.filter((c) => c.path.endsWith('/ack')).map((c) => [c.path, c.body]);

  it('sends one per channel after 800 ms of quiet', () => {
    vi.useFakeTimers();
    const { app, rest, messages } = setup();
    unread(app, CH, '200');
    messages.ack(CH);
    vi.advanceTimersByTime(500);
    messages.ack(CH);
    vi.advanceTimersByTime(799);
    expect(acks(rest)).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(acks(rest)).toEqual([[`/channels/${CH}/ack`, { messageId: '200' }]]);
    expect(app.readStates[CH]).toEqual({ channelId: CH, lastReadId: '200', mentionCount: 0 });
    messages.ack(CH);
    vi.advanceTimersByTime(1000);
    expect(acks(rest)).toHaveLength(1);
  });

  it('loses none when the reader moves on to another channel within the delay', () => {
    vi.useFakeTimers();
    const { app, rest, messages } = setup();
    unread(app, CH, '200');
    unread(app, '11', '300');
    messages.ack(CH);
    vi.advanceTimersByTime(300);
    messages.ack('11');
    // A message that arrives in the channel left behind was never seen there.
    app.dispatch('message_create', msg('250', { channelId: CH, authorId: OTHER }));
    vi.advanceTimersByTime(800);
    expect(acks(rest)).toEqual([
      [`/channels/${CH}/ack`, { messageId: '200' }],
      ['/channels/11/ack', { messageId: '300' }],
    ]);
    expect(app.readStates[CH].lastReadId).toBe('200');
  });

  it('sends nothing when everything is read', () => {
    vi.useFakeTimers();
    const { app, rest, messages } = setup();
    app.channels[CH].lastMessageId = '100';
    app.readStates[CH] = { channelId: CH, lastReadId: '100', mentionCount: 0 };
    messages.ack(CH);
    vi.advanceTimersByTime(1000);
    expect(acks(rest)).toEqual([]);
  });
});

describe('nonces', () => {
  it('are version 4 UUIDs also where the page lacks randomUUID', () => {
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    const native = crypto.randomUUID;
    try {
      Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
      expect(crypto.randomUUID).toBeUndefined();
      const made = [randomNonce(), randomNonce()];
      expect(made.every((n) => uuid.test(n)) && made[0] !== made[1]).toBe(true);
    } finally {
      Object.defineProperty(crypto, 'randomUUID', { value: native, configurable: true });
    }
  });
});
