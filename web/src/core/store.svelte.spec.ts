import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from './api-error';
import type { GatewayHandler, GatewayOptions } from './gateway';
import { GatewayClient } from './gateway';
import type { RestClient } from './rest';
import { defaultSettings } from './settings-check';
import { serverEntry, settings, useSettingsStorage } from './settings.svelte';
import { AppStore, type StoreDeps } from './store.svelte';
import type { Channel } from './store-types';
import { errorText } from './strings/i18n.svelte';

const ORIGIN = 'http://127.0.0.1:9';
const ME = { id: '5', username: 'me', displayName: 'Me', status: 'online' };
const BOB = { id: '6', username: 'bob', displayName: 'Bob' };

function readyPayload(over: Record<string, unknown> = {}) {
  return {
    sessionId: 'g',
    user: { ...ME },
    deviceId: '77',
    spaces: [
      { id: '1', name: 'Hall', ownerId: '5', roles: [{ id: '900' }, { id: '901' }], roleIds: ['900', '901'] },
      { id: '2', name: 'Yard', ownerId: '6' },
    ],
    channels: [
      { id: '11', kind: 'category', spaceId: '1', name: 'cat', position: 0 },
      { id: '13', kind: 'text', spaceId: '1', name: 'second', position: 2, lastMessageId: '500' },
      { id: '12', kind: 'text', spaceId: '1', name: 'general', position: 1 },
      { id: '14', kind: 'voice', spaceId: '1', name: 'talk', position: 3, userLimit: 5 },
      { id: '21', kind: 'text', spaceId: '2', name: 'yard', position: 0 },
    ],
    dms: [
      { id: '31', kind: 'dm', memberIds: ['5', '6'], lastMessageId: '400' },
      { id: '32', kind: 'group_dm', memberIds: ['5', '6', '7'], name: '' },
    ],
    users: [{ ...BOB }, { id: '7', username: 'gone', displayName: 'Gone', deleted: true }],
    readStates: [{ channelId: '13', lastReadId: '500', mentionCount: 0 }],
    presences: [{ userId: '6', status: 'idle' }],
    voiceStates: [{ userId: '6', channelId: '14', muted: true }, { userId: '7', channelId: null }],
    agents: [{ userId: '6', sessions: [{ id: 'a' }] }, { userId: '7', sessions: [] }],
    relationships: [{ userId: '6', kind: 'friend', user: { ...BOB } }],
    settings: { notify: { '2': { muted: true }, abc: { level: 'all' } }, theme: 'kept' },
    limits: { uploadBytes: 0, messageChars: 2000 },
    minClientVersion: null,
    pendingRotations: [],
    ...over,
  };
}

interface Fake {
  store: AppStore;
  rest: RestClient & { get: ReturnType<typeof vi.fn>; put: ReturnType<typeof vi.fn>; post: ReturnType<typeof vi.fn> };
  native: Record<string, ReturnType<typeof vi.fn>>;
  log: ReturnType<typeof vi.fn>;
  gateways: { options: GatewayOptions; client: GatewayClient }[];
  handler: () => GatewayHandler;
}

function makeStore(over: Partial<StoreDeps> = {}): Fake {
  const rest = {
    base: '',
    token: null,
    cookieSession: false,
    onUnauthorized: null,
    get: vi.fn(async () => []),
    post: vi.fn(async () => ({})),
    put: vi.fn(async () => undefined),
    del: vi.fn(async () => undefined),
  } as unknown as Fake['rest'];
  const native = {
    appInfo: vi.fn(async () => ({ profile: 'default', version: '0.1.17', startMinimized: false, dev: false, computerName: 'pc', startedAt: 1000, updater: true })),
    takePendingInvite: vi.fn(async () => null),
    sessionGet: vi.fn(async () => null),
    sessionSet: vi.fn(async () => undefined),
    sessionClear: vi.fn(async () => undefined),
    memoryTrim: vi.fn(async () => undefined),
  };
  const gateways: Fake['gateways'] = [];
  const log = vi.fn();
  const store = new AppStore({
    rest,
    inShell: true,
    native: native as unknown as StoreDeps['native'],
    log,
    now: () => 4000,
    gateway: (options) => {
      const client = new GatewayClient({ ...options, socket: () => ({ readyState: 0, send() {}, close() {} }) as never });
      gateways.push({ options, client });
      return client;
    },
    ...over,
  });
  store.info.version = '0.1.17';
  return { store, rest, native, log, gateways, handler: () => gateways[gateways.length - 1].options.handler };
}

function signedIn(payload = readyPayload()): Fake {
  const fake = makeStore();
  fake.store.useServer(ORIGIN);
  fake.store.startSession({ server: ORIGIN, token: 'tok', userId: '5', deviceId: '77' });
  fake.store.dispatch('ready', payload);
  return fake;
}

const msg = (over: Record<string, unknown>) => ({ id: '1000', channelId: '12', authorId: '6', mentions: [], mentionsEveryone: false, ...over });

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(settings, defaultSettings());
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
});
afterEach(() => vi.useRealTimers());

describe('ready', () => {
  it('builds the state from the payload and selects the first text channel of the first space', () => {
    const { store, rest } = makeStore();
    store.useServer(ORIGIN);
    store.users['8'] = { id: '8', displayName: 'Older' };
    store.startSession({ server: ORIGIN, token: 'tok', userId: '5', deviceId: '77' });
    store.dispatch('ready', readyPayload());
    expect(store.me?.id).toBe('5');
    expect(store.deviceId).toBe('77');
    expect(store.spaceOrder).toEqual(['1', '2']);
    expect(Object.keys(store.channels).sort()).toEqual(['11', '12', '13', '14', '21', '31', '32']);
    expect(Object.keys(store.users).sort()).toEqual(['6', '7', '8']);
    expect(Object.keys(store.voiceStates)).toEqual(['6']);
    expect(Object.keys(store.agents)).toEqual(['6']);
    expect(store.presences['6'].status).toBe('idle');
    expect(store.relationships['6'].kind).toBe('friend');
    expect(store.notify).toEqual({ '2': { muted: true } });
    expect(store.synced.theme).toBe('kept');
    expect(store.limits).toEqual({ messageChars: 2000, uploadBytes: 209_715_200, spaceRoles: 25, invites: 'members' });
    expect(errorText('file_too_large')).toBe('The file is too large (max. 200 MB).');
    expect(errorText('message_too_long')).toBe('The message is too long (max. 2000 characters).');
    expect([store.spaceId, store.channelId]).toEqual(['1', '12']);
    expect(rest.get).toHaveBeenCalledWith('/spaces/1/members');
    expect(serverEntry(ORIGIN).lastSpace).toBe('1');
  });

  it.each([
    ['0.2', true],
    ['0.1.17', false],
    ['0.1.9', false],
    [null, false],
  ])('minClientVersion %s sets updateRequired: %s', (min, required) => {
    const { store } = signedIn(readyPayload({ minClientVersion: min }));
    expect(store.updateRequired).toBe(required);
  });

  it('a later ready keeps a selected channel that still exists and drops one that does not', () => {
    const { store } = signedIn();
    store.selectChannel('13');
    store.dispatch('ready', readyPayload());
    expect([store.spaceId, store.channelId]).toEqual(['1', '13']);
    const payload = readyPayload();
    payload.channels = payload.channels.filter((c) => c.id !== '13');
    store.dispatch('ready', payload);
    expect([store.spaceId, store.channelId]).toEqual(['1', '12']);
  });

  it('starts from the remembered space and channel of the server entry', () => {
    const { store } = makeStore();
    store.useServer(ORIGIN);
    serverEntry(ORIGIN).lastSpace = '@me';
    serverEntry(ORIGIN).lastChannel['@me'] = '31';
    store.startSession({ server: ORIGIN, token: 'tok' });
    store.dispatch('ready', readyPayload());
    expect([store.spaceId, store.channelId]).toEqual(['@me', '31']);
  });
});

describe('event handling', () => {
  it('looks ops up safely: inherited names change nothing, and listeners still hear them after the store', () => {
    const { store } = signedIn();
    const heard: string[] = [];
    store.on((op) => heard.push(`first ${op} ${store.channels['40'] ? 'stored' : 'absent'}`));
    store.on((op) => heard.push(`second ${op}`));
    for (const op of ['__proto__', 'constructor', 'toString', 'hasOwnProperty']) store.dispatch(op, { id: '1' });
    store.dispatch('channel_create', { id: '40', kind: 'text', spaceId: '1', position: 9 });
    expect(heard.slice(-2)).toEqual(['first channel_create stored', 'second channel_create']);
    expect(heard).toHaveLength(10);
    store.dispatch('space_update', JSON.parse('{"id":"1","__proto__":{"polluted":true},"name":"New"}'));
    expect(store.spaces['1'].name).toBe('New');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect((store.spaces['1'] as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('replaces the settings of a space channel but keeps missing fields of a direct channel', () => {
    const { store } = signedIn();
    store.dispatch('channel_update', { id: '14', kind: 'voice', spaceId: '1', name: 'talk', position: 3 });
    expect(store.channels['14']).not.toHaveProperty('userLimit');
    expect(store.channels['14'].name).toBe('talk');
    store.dispatch('channel_update', { id: '31', kind: 'dm', name: 'pair' });
    expect(store.channels['31']).toMatchObject({ name: 'pair', memberIds: ['5', '6'], lastMessageId: '400' });
  });

  it('creates a channel with its users, but never stores the signed-in user among them', () => {
    const { store } = signedIn();
    store.dispatch('channel_create', { channel: { id: '33', kind: 'dm', memberIds: ['5', '9'] }, users: [{ id: '9', displayName: 'Nine' }, { id: '5', displayName: 'Me?' }] });
    expect(store.channels['33'].kind).toBe('dm');
    expect(store.users['9'].displayName).toBe('Nine');
    expect(store.users['5']).toBeUndefined();
    expect(store.channelTitle(store.channels['33'])).toBe('Nine');
  });

  it.each([
    ['channel_delete', { id: '12' }, '1', '13'],
    ['space_delete', { id: '1' }, '2', '21'],
    ['member_remove', { spaceId: '1', userId: '5' }, '2', '21'],
    ['space_channels', { spaceId: '1', channels: [{ id: '13', kind: 'text', position: 0 }] }, '1', '13'],
  ])('%s of the selection falls back to space %s, channel %s', (op, data, spaceId, channelId) => {
    const { store } = signedIn();
    expect(store.channelId).toBe('12');
    store.dispatch(op, data);
    expect([store.spaceId, store.channelId]).toEqual([spaceId, channelId]);
  });

  it('removing a space removes its channels, order entry and member list', () => {
    const { store } = signedIn();
    store.members['1'] = [];
    store.dispatch('space_delete', { id: '1' });
    expect(Object.keys(store.channels).sort()).toEqual(['21', '31', '32']);
    expect(store.spaceOrder).toEqual(['2']);
    expect(store.members['1']).toBeUndefined();
    store.dispatch('space_delete', { id: '2' });
    expect([store.spaceId, store.channelId]).toEqual(['@me', null]);
  });

  it('adds a created space once and drops role ids of removed roles', () => {
    const { store } = signedIn();
    const created = { space: { id: '3', name: 'New' }, channels: [{ id: '41', kind: 'text', spaceId: '3' }] };
    store.dispatch('space_create', created);
    store.dispatch('space_create', created);
    expect(store.spaceOrder).toEqual(['1', '2', '3']);
    expect(store.channels['41'].spaceId).toBe('3');
    store.dispatch('space_roles', { spaceId: '1', roles: [{ id: '901' }], everyonePerms: 3 });
    expect([store.spaces['1'].roleIds, store.spaces['1'].everyonePerms]).toEqual([['901'], 3]);
  });

  it('a space_create for a space already here keeps its roles, rights and own role ids', () => {
    const { store } = signedIn();
    store.dispatch('space_roles', { spaceId: '1', roles: [{ id: '900' }, { id: '901' }], everyonePerms: 3 });
    store.dispatch('space_create', { space: { id: '1', name: 'Hall again', ownerId: '5' }, channels: [{ id: '12', kind: 'text', spaceId: '1', name: 'general', position: 1 }] });
    const hall = store.spaces['1'];
    expect([hall.name, hall.everyonePerms, hall.roles?.length, hall.roleIds]).toEqual(['Hall again', 3, 2, ['900', '901']]);
    expect(store.spaceOrder).toEqual(['1', '2']);
  });

  it.each([
    [{ id: '1', ownerId: '6' }, ['space.ownerChanged', { name: 'Bob', space: 'Hall' }]],
    [{ id: '2', ownerId: '5', name: 'Mine' }, ['space.ownerChangedYou', { space: 'Mine' }]],
    [{ id: '1', ownerId: '99' }, ['space.ownerChanged', { name: '?', space: 'Hall' }]],
    [{ id: '1', ownerId: '5' }, null],
    [{ id: '77', ownerId: '6' }, null],
  ])('space_update %j shows %j', (data, notice) => {
    const { store } = signedIn();
    const shown: unknown[] = [];
    store.notice = (key, params) => shown.push([key, params]);
    store.dispatch('space_update', data);
    expect(shown).toEqual(notice ? [notice] : []);
  });

  it('tells me when I was removed from a space, but not when I left it myself', async () => {
    const { store } = signedIn();
    const shown: unknown[] = [];
    store.notice = (key, params) => shown.push([key, params]);
    store.dispatch('member_remove', { spaceId: '1', userId: '5' });
    expect(shown).toEqual([['space.removedYou', { space: 'Hall' }]]);
    expect(store.spaces['1']).toBeUndefined();
    // The server tells every member, me included, before it answers my own request.
    let answer = () => {};
    vi.spyOn(store.deps.rest, 'del').mockReturnValue(new Promise<void>((resolve) => (answer = resolve)) as never);
    const leaving = store.leaveSpace('2');
    store.dispatch('member_remove', { spaceId: '2', userId: '5' });
    answer();
    await leaving;
    store.dispatch('member_remove', { spaceId: '77', userId: '5' });
    expect(shown).toHaveLength(1);
    expect(store.spaceOrder).toEqual([]);
  });

  it('keeps member lists, presences, voice states, agents and users up to date', () => {
    const { store } = signedIn();
    store.members['1'] = [{ userId: '6', user: { ...BOB }, role: 'member' }];
    store.dispatch('member_add', { spaceId: '1', userId: '9', user: { id: '9', displayName: 'Nine' }, role: 'member' });
    store.dispatch('member_add', { spaceId: '1', userId: '9', user: { id: '9', displayName: 'Nine' } });
    store.dispatch('member_update', { spaceId: '1', userId: '9', role: 'mod' });
    store.dispatch('member_update', { spaceId: '1', userId: '5', role: 'admin' });
    store.dispatch('user_update', { id: '6', displayName: 'Robert' });
    store.dispatch('user_update', { id: '5', statusText: 'busy' });
    store.dispatch('member_remove', { spaceId: '1', userId: '6' });
    expect(store.members['1'].map((m) => [m.userId, m.role])).toEqual([['9', 'mod']]);
    expect([store.spaces['1'].role, store.spaces['1'].roleIds]).toEqual(['admin', []]);
    expect([store.users['6'].displayName, store.me?.statusText]).toEqual(['Robert', 'busy']);

    store.dispatch('presence_update', { userId: '6', status: 'offline' });
    store.dispatch('presence_update', { userId: '5', status: 'dnd' });
    store.dispatch('voice_state_update', { userId: '6', channelId: null });
    store.dispatch('voice_state_update', { userId: '9', channelId: '14' });
    store.dispatch('agent_status_update', { userId: '6', sessions: [] });
    expect([store.status('6'), store.status('5'), store.presences['5']]).toEqual(['offline', 'online', undefined]);
    expect(store.voiceMembers('14').map((v) => v.userId)).toEqual(['9']);
    expect(store.agents).toEqual({});
  });

  it('applies relationship changes with the presence they carry', () => {
    const { store } = signedIn();
    store.dispatch('relationship_update', { userId: '9', kind: 'pending_in', user: { id: '9', displayName: 'Nine' }, presence: { userId: '9', status: 'online' } });
    store.dispatch('relationship_update', { userId: '10', kind: 'friend' });
    store.dispatch('relationship_update', { userId: '6', kind: 'none' });
    expect(Object.keys(store.relationships)).toEqual(['9']);
    expect([store.relation('9')?.kind, store.status('9'), store.users['9'].displayName]).toEqual(['pending_in', 'online', 'Nine']);
  });
});

describe('unread and mentions', () => {
  it('counts messages of others by channel kind and level, and resets on an own message', () => {
    const { store } = signedIn();
    store.focused = true;
    const rows: [Record<string, unknown>, string, boolean, number][] = [
      // message, channel, unread afterwards, mentions afterwards
      [msg({ id: '501', channelId: '13' }), '13', true, 0],
      [msg({ id: '502', channelId: '13', mentions: ['5'] }), '13', true, 1],
      [msg({ id: '503', channelId: '13', mentionsEveryone: true }), '13', true, 2],
      [msg({ id: '504', channelId: '32' }), '32', true, 1],
      [msg({ id: '505', channelId: '32', authorId: '5' }), '32', false, 0],
      [msg({ id: '506', channelId: '12', mentions: ['5'] }), '12', false, 1],
      [msg({ id: '507', channelId: '21', mentions: ['5'] }), '21', false, 0],
    ];
    for (const [message, channelId, unread, mentions] of rows) {
      store.dispatch('message_create', message);
      const channel = store.channels[channelId];
      expect([channelId, store.isUnread(channel), store.mentions(channel)]).toEqual([channelId, unread, mentions]);
    }
    expect(store.channels['32'].lastMessageId).toBe('505');
    store.focused = false;
    expect(store.isUnread(store.channels['12'])).toBe(true);
  });

  it('an older message id leaves the last message alone; an unknown channel still counts the mention', () => {
    const { store } = signedIn();
    store.dispatch('message_create', msg({ id: '100', channelId: '13' }));
    expect(store.channels['13'].lastMessageId).toBe('500');
    store.dispatch('message_create', msg({ id: '100', channelId: '88', mentions: ['5'] }));
    expect(store.readStates['88']).toEqual({ channelId: '88', lastReadId: '0', mentionCount: 1 });
  });

  it('level "none" keeps the channel unread but without mentions; muting hides both', () => {
    const { store } = signedIn();
    store.dispatch('read_state_update', { channelId: '31', lastReadId: '400', mentionCount: 0 });
    store.dispatch('message_create', msg({ id: '601', channelId: '13', mentions: ['5'] }));
    const channel = store.channels['13'];
    store.setNotify('13', { level: 'none' });
    expect([store.isUnread(channel), store.mentions(channel), store.spaceUnread('1')]).toEqual([true, 0, { unread: true, mentions: 0 }]);
    store.setNotify('13', { level: null, muted: true });
    expect([store.isUnread(channel), store.mentions(channel), store.spaceUnread('1'), store.anyUnread]).toEqual([false, 0, { unread: false, mentions: 0 }, false]);
    store.setNotify('13', { muted: false });
    expect([store.spaceUnread('1'), store.anyUnread]).toEqual([{ unread: true, mentions: 1 }, true]);
  });

  it('direct channels make the home space and anyUnread unread without mentions of their own', () => {
    const { store } = signedIn();
    store.dispatch('read_state_update', { channelId: '31', lastReadId: '400', mentionCount: 0 });
    expect([store.spaceUnread('@me'), store.anyUnread]).toEqual([{ unread: false, mentions: 0 }, false]);
    store.dispatch('message_create', msg({ id: '700', channelId: '31', authorId: '6' }));
    expect([store.spaceUnread('@me'), store.anyUnread]).toEqual([{ unread: true, mentions: 1 }, true]);
    expect(store.spaceUnread('2')).toEqual({ unread: false, mentions: 0 });
  });

  it("a space's marks follow its channels as they come, move and go", () => {
    const { store } = signedIn();
    store.focused = false;
    store.setNotify('2', { muted: false });
    store.dispatch('message_create', msg({ id: '601', channelId: '12', authorId: '6' }));
    expect([store.spaceUnread('1'), store.spaceUnread('2')]).toEqual([{ unread: true, mentions: 0 }, { unread: false, mentions: 0 }]);
    // Moved to the other space, the unread channel takes its mark along; deleted, it takes it away.
    store.dispatch('channel_update', { id: '12', kind: 'text', spaceId: '2', name: 'general', position: 1 });
    expect([store.spaceUnread('1').unread, store.spaceUnread('2').unread]).toEqual([false, true]);
    expect(store.spaceChannels('2').map((c) => c.id)).toEqual(['21', '12']);
    store.dispatch('channel_delete', { id: '12' });
    expect([store.spaceUnread('2'), store.spaceChannels('2').map((c) => c.id)]).toEqual([{ unread: false, mentions: 0 }, ['21']]);
    store.dispatch('channel_create', { id: '22', kind: 'text', spaceId: '2', name: 'new', position: 3, lastMessageId: '900' });
    expect([store.spaceUnread('2').unread, store.spaceUnread('9')]).toEqual([true, { unread: false, mentions: 0 }]);
  });

  it('the selected channel counts as read in its own space only while the window has the focus', () => {
    const { store } = signedIn();
    store.dispatch('message_create', msg({ id: '601', channelId: '12', authorId: '6' }));
    store.selectChannel('12');
    store.focused = true;
    expect([store.selectedIn('1'), store.selectedIn('2'), store.spaceUnread('1').unread]).toEqual(['12', null, false]);
    // Handed another selection, as a space button does, the channel counts again.
    expect(store.spaceUnread('1', null).unread).toBe(true);
    store.focused = false;
    expect(store.spaceUnread('1').unread).toBe(true);
  });
});

describe('derived views', () => {
  it('orders direct channels newest first and titles them by their other members', () => {
    const { store } = signedIn();
    expect(store.dms().map((c) => c.id)).toEqual(['31', '32']);
    store.dispatch('message_create', msg({ id: '900', channelId: '32' }));
    expect(store.dms().map((c) => c.id)).toEqual(['32', '31']);
    expect(store.channelTitle(store.channels['32'])).toBe('Bob, Deleted user');
    expect(store.channelTitle({ id: '50', kind: 'group_dm', memberIds: ['5', '404'] })).toBe('…');
    expect(store.channelTitle({ id: '51', kind: 'group_dm', memberIds: ['5'] })).toBe('…');
    expect(store.user('7')).toMatchObject({ displayName: 'Deleted user', username: '' });
    expect(store.dmPeer(store.channels['31'])).toBe('6');
    expect(store.knownUsers().map((u) => u.id).sort()).toEqual(['6', '7']);
    expect(store.spaceChannels('1').map((c) => c.id)).toEqual(['11', '12', '13', '14']);
  });

  it.each([
    ['1', '12', 1, '13'],
    ['1', '13', 1, '12'],
    ['1', '12', -1, '13'],
    ['@me', '32', 1, '31'],
    ['1', null, 1, '12'],
  ])('in space %s from %s, moving by %i selects %s', (spaceId, from, delta, to) => {
    const { store } = signedIn();
    store.spaceId = spaceId;
    store.channelId = from;
    store.moveChannel(delta);
    expect(store.channelId).toBe(to);
  });

  it('ignores voice channels and categories and remembers the last channel per space', () => {
    const { store } = signedIn();
    store.selectChannel('14');
    store.selectChannel('11');
    store.selectChannel('99');
    expect(store.channelId).toBe('12');
    store.selectChannel('21');
    store.selectSpace('1');
    expect(store.channelId).toBe('12');
    store.selectChannel('13');
    store.selectSpace('2');
    store.selectSpace('1');
    expect(store.channelId).toBe('13');
    store.showFriends();
    expect([store.spaceId, store.channelId, serverEntry(ORIGIN).lastSpace]).toEqual(['@me', null, '@me']);
  });
});

describe('session', () => {
  it('follows the gateway status, trims memory 15 s after the first ready and logs the start time once', async () => {
    const { store, native, log, handler } = makeStore();
    store.useServer(ORIGIN);
    store.info.startedAt = 1000;
    store.startSession({ server: ORIGIN, token: 'tok' });
    expect([store.phase, store.conn]).toEqual(['app', 'connecting']);
    handler().onStatus('reconnecting', 2000);
    expect([store.conn, store.retryInMs]).toEqual(['reconnecting', 2000]);
    handler().onStatus('ready');
    handler().onStatus('reconnecting');
    handler().onStatus('ready');
    expect([store.conn, store.retryInMs]).toEqual(['ready', 0]);
    vi.advanceTimersByTime(14_999);
    expect(native.memoryTrim).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(native.memoryTrim).toHaveBeenCalledTimes(1);
    expect(log.mock.calls).toEqual([['info', 'ready 3000 ms after start']]);
    store.startSession({ server: ORIGIN, token: 'tok2' });
    handler().onStatus('ready');
    vi.advanceTimersByTime(15_000);
    expect([native.memoryTrim.mock.calls.length, log.mock.calls.length]).toEqual([2, 1]);
  });

  it('logs no start time when the first session of the page began at the sign-in form', async () => {
    const { store, log, handler, rest } = makeStore();
    store.useServer(ORIGIN);
    rest.base = ORIGIN;
    store.info.startedAt = 1000;
    // Minutes spent typing a name and a password are no start-up time.
    vi.advanceTimersByTime(180_000);
    await store.completeAuth('tok', { id: '5', username: 'me' }, '77', 'PK');
    handler().onStatus('ready');
    expect(log.mock.calls.filter(([, line]) => String(line).startsWith('ready'))).toEqual([]);
  });

  it('signs out locally when the gateway loses authorisation, and tells the listeners', async () => {
    const fake = signedIn();
    const { store, native, rest } = fake;
    const heard: unknown[] = [];
    store.on((op, data) => heard.push([op, data]));
    fake.handler().onAuthLost();
    await vi.runAllTimersAsync();
    expect([store.phase, store.authNotice, store.me, store.gw, rest.token]).toEqual(['auth', 'conn.loggedOut', null, null, null]);
    expect(native.sessionClear).toHaveBeenCalledWith(ORIGIN);
    expect(rest.post).not.toHaveBeenCalled();
    // The account it was goes with the sign-out, for what the page kept of it.
    expect(heard).toEqual([
      ['session_end', null],
      ['signed_out', { server: ORIGIN, userId: '5' }],
    ]);
    expect([store.spaceOrder, store.channels, store.spaceId]).toEqual([[], {}, '@me']);
  });

  it('a 401 to the sign-out request itself signs out once, without the signed-out notice', async () => {
    const { store, native, rest } = signedIn();
    store.authNotice = 'stale';
    rest.onUnauthorized = () => void store.logout(true);
    rest.post.mockImplementationOnce(async () => {
      rest.onUnauthorized?.();
      throw new ApiError('unauthorized', 401);
    });
    const heard: string[] = [];
    store.on((op) => heard.push(op));
    await store.logout();
    await vi.runAllTimersAsync();
    expect(rest.post.mock.calls).toEqual([['/auth/logout']]);
    expect([heard, native.sessionClear.mock.calls.length, store.authNotice, store.phase]).toEqual([['session_end', 'signed_out'], 1, null, 'auth']);
  });

  it('stores the session in its key order before anything changes, and a refused store signs nothing in', async () => {
    const { store, native, rest } = makeStore();
    store.useServer(ORIGIN);
    rest.base = ORIGIN;
    native.sessionSet.mockRejectedValueOnce('credential_write: denied');
    const user = { id: '5', username: 'Me', displayName: 'Me' };
    await expect(store.completeAuth('tok', user, '77', 'PK')).rejects.toBe('credential_write: denied');
    expect([store.me, store.phase, store.gw, rest.token]).toEqual([null, 'boot', null, null]);

    await store.completeAuth('tok', user, '77', 'PK');
    const [[session]] = native.sessionSet.mock.calls.slice(1) as unknown as [[Record<string, unknown>]];
    expect(Object.entries(session)).toEqual([['server', ORIGIN], ['token', 'tok'], ['userId', '5'], ['deviceId', '77']]);
    expect(serverEntry(ORIGIN).devices).toEqual({ me: { deviceId: '77', publicKey: 'PK' } });
    expect([store.me?.id, store.phase, rest.token]).toEqual(['5', 'app', 'tok']);
  });

  it('boots into the app with a stored session and into the sign-in otherwise', async () => {
    const withSession = makeStore();
    settings.server = ORIGIN;
    withSession.native.sessionGet.mockResolvedValueOnce({ server: ORIGIN, token: 'tok' });
    await withSession.store.boot();
    expect([withSession.store.phase, withSession.store.info.computerName, withSession.rest.token]).toEqual(['app', 'pc', 'tok']);
    expect(withSession.gateways[0].client.url).toBe('ws://127.0.0.1:9/ws');

    const without = makeStore();
    await without.store.boot();
    expect([without.store.phase, without.store.pickServer, without.store.server]).toEqual(['auth', false, ORIGIN]);
    settings.server = '';
    const fresh = makeStore();
    await fresh.store.boot();
    expect([fresh.store.phase, fresh.store.pickServer]).toEqual(['auth', true]);
  });

  it('logs a failed member load as a warning and lets the next selection try again', async () => {
    const { store, rest } = signedIn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    rest.get.mockRejectedValueOnce(new ApiError('forbidden', 403));
    store.selectSpace('2');
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledWith('members', 'forbidden');
    expect(store.members['2']).toBeUndefined();
    rest.get.mockResolvedValueOnce([{ userId: '9', user: { id: '9', displayName: 'Nine' }, presence: { userId: '9', status: 'dnd' } }]);
    store.selectSpace('1');
    store.selectSpace('2');
    await vi.advanceTimersByTimeAsync(0);
    expect([store.members['2'].length, store.users['9'].displayName, store.status('9')]).toEqual([1, 'Nine', 'dnd']);
    warn.mockRestore();
  });

  it.each([
    ['offline', 'online'],
    [undefined, 'online'],
    ['dnd', 'dnd'],
    ['invisible', 'invisible'],
  ])('the own status %s reads as %s', (given, shown) => {
    const { store } = signedIn(readyPayload({ user: { ...ME, status: given } }));
    expect(store.status('5')).toBe(shown);
  });

  it('sends the own status with the stored status text', () => {
    const { store } = signedIn();
    const send = vi.spyOn(store.gw!, 'send');
    store.setStatus('dnd', 'away');
    store.setStatus('idle');
    expect(send.mock.calls).toEqual([
      ['presence_set', { status: 'dnd', statusText: 'away' }],
      ['presence_set', { status: 'idle', statusText: 'away' }],
    ]);
  });
});

describe('synced notification settings', () => {
  it('saves 600 ms after the last change, keeping the other synced keys', () => {
    const { store, rest } = signedIn();
    store.setNotify('12', { level: 'all' });
    vi.advanceTimersByTime(500);
    store.setNotify('1', { muted: true });
    vi.advanceTimersByTime(599);
    expect(rest.put).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(rest.put.mock.calls).toEqual([['/users/@me/settings', { notify: { '2': { muted: true }, '12': { level: 'all' }, '1': { muted: true } }, theme: 'kept' }]]);
  });

  it('a settings_update before the save replaces the state, and the save sends what is there then', () => {
    const { store, rest } = signedIn();
    store.setNotify('12', { level: 'all' });
    store.dispatch('settings_update', { settings: { notify: { '21': { level: 'none' } }, other: 1 } });
    expect(store.notifyLevel(store.channels['12'] as Channel)).toBe('mentions');
    vi.advanceTimersByTime(600);
    expect(rest.put.mock.calls).toEqual([['/users/@me/settings', { notify: { '21': { level: 'none' } }, other: 1 }]]);
  });

  it('a failed save writes a warning; a reset cancels a pending save', async () => {
    const { store, rest } = signedIn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    rest.put.mockRejectedValueOnce(new ApiError('network', 0));
    store.setNotify('12', { level: 'all' });
    await vi.advanceTimersByTimeAsync(600);
    expect(warn).toHaveBeenCalledWith('settings', 'network');
    store.setNotify('12', { level: 'none' });
    store.reset();
    vi.advanceTimersByTime(600);
    expect(rest.put).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});
