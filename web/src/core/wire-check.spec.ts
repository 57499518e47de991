import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readyPayload } from '../nav/fixtures/ready';
import type { RestClient } from './rest';
import { AppStore } from './store.svelte';
import { CHANNEL, checkList, checkRecord, checkUpdate, MAX_TEXT, READ_STATE, ROLE, setWireWarn, SPACE, USER } from './wire-check';

const deep = (depth: number): unknown => {
  let value: unknown = 1;
  for (let i = 0; i < depth; i++) value = [value];
  return value;
};

// What a faulty or hostile server has been seen to send in place of a plain value.
const HOSTILE: [string, unknown][] = [
  ['3000 nested arrays', deep(3000)],
  ['an object', { toString: 'x' }],
  ['null', null],
  ['a boolean', true],
  ['a list', ['a']],
];
const NOT_TEXT: [string, unknown][] = [['a number', 12345], ...HOSTILE];
const NOT_NUMBER: [string, unknown][] = [['a digit text', '3'], ['NaN', NaN], ['Infinity', Infinity], ...HOSTILE];
const NOT_ID: [string, unknown][] = [['a number', 12], ['an empty text', ''], ['21 digits', '1'.repeat(21)], ['letters', '12a'], ...HOSTILE];

let warnings: string[];
beforeEach(() => {
  warnings = [];
  setWireWarn((where) => warnings.push(where));
});
afterEach(() => setWireWarn((where) => console.warn('server value dropped', where)));

describe('checking records where they enter', () => {
  const fields: [string, typeof CHANNEL, string, [string, unknown][], unknown][] = [
    ['space name', SPACE, 'name', NOT_TEXT, undefined],
    ['channel name', CHANNEL, 'name', NOT_TEXT, undefined],
    ['channel position', CHANNEL, 'position', NOT_NUMBER, undefined],
    ['channel parent', CHANNEL, 'parentId', NOT_ID, undefined],
    ['channel overrides', CHANNEL, 'overrides', [['a text', 'all'], ['a number', 3], ['an object', { 0: {} }], ['null', null]], undefined],
    ['user display name', USER, 'displayName', NOT_TEXT, undefined],
    ['user avatar address', USER, 'avatarUrl', NOT_TEXT, undefined],
    ['read state mention count', READ_STATE, 'mentionCount', [['below zero', -1], ...NOT_NUMBER], 0],
    ['read state last read id', READ_STATE, 'lastReadId', NOT_ID, '0'],
  ];
  for (const [what, shape, field, hostile, fallback] of fields) {
    it(`leaves out or defaults a ${what} of the wrong type and keeps the record`, () => {
      const id = shape === READ_STATE ? { channelId: '11' } : { id: '11' };
      for (const [label, bad] of hostile) {
        // null is a real value where the field may be empty.
        if (bad === null && (field === 'avatarUrl' || field === 'parentId')) continue;
        const record = checkRecord<Record<string, unknown>>(shape, { ...id, [field]: bad, extra: 'kept' });
        expect(record, label).not.toBeNull();
        expect(record?.[field], `${what}: ${label}`).toStrictEqual(fallback);
        expect(record?.extra).toBe('kept');
      }
    });
  }

  it('drops records without a usable id, and entries of lists one by one', () => {
    const ids = ['', '12a', '1'.repeat(21), 12, ' 12', '-1', '1e3', null, deep(5)];
    for (const id of ids) expect(checkRecord(CHANNEL, { id, name: 'x' }), String(id)).toBeNull();
    const list = checkList<{ id: string }>(CHANNEL, [null, 5, 'x', { id: '7' }, { name: 'no id' }, { id: '8', memberIds: ['1', 2, 'x', '3'] }]);
    expect(list.map((c) => c.id)).toEqual(['7', '8']);
    expect(list[1]).toMatchObject({ memberIds: ['1', '3'] });
    for (const notList of [5, 'abc', { 0: { id: '1' } }, deep(3000)]) expect(checkList(CHANNEL, notList)).toEqual([]);
  });

  it('keeps nested records in shape: roles, overrides and the user of a relationship', () => {
    const space = checkRecord<{ roles: unknown[] }>(SPACE, { id: '1', roles: [{ id: '9', name: 3, permissions: deep(10) }, 'x', { name: 'no id' }] });
    expect(space?.roles).toEqual([{ id: '9' }]);
    const channel = checkRecord<{ overrides: unknown[] }>(CHANNEL, { id: '1', overrides: [{ roleId: '1', allow: 'all', deny: 4 }, { roleId: 5 }] });
    expect(channel?.overrides).toEqual([{ roleId: '1', allow: 0, deny: 4 }]);
    // Bits past 2^53 may come as decimal text; anything else is no bits at all.
    const rights = checkList<{ permissions?: unknown }>(ROLE, [{ id: '1', permissions: '9007199254741008' }, { id: '2', permissions: -1 }, { id: '3', permissions: '0x10' }]);
    expect(rights.map((role) => role.permissions)).toEqual(['9007199254741008', undefined, undefined]);
  });

  it('cuts huge texts and never copies a prototype key', () => {
    const record = checkRecord<Record<string, unknown>>(USER, JSON.parse(`{"id":"1","displayName":"${'x'.repeat(100_000)}","__proto__":{"isServerAdmin":true}}`));
    expect((record?.displayName as string).length).toBe(MAX_TEXT);
    expect(record?.isServerAdmin).toBeUndefined();
  });

  it('reports each kind of fault once, however often it comes', () => {
    for (let i = 0; i < 50; i++) checkUpdate(SPACE, { id: '1', name: i });
    checkUpdate(CHANNEL, { id: '1', name: 4 });
    expect(warnings).toEqual(['space.name', 'channel.name']);
  });
});

function signedIn(over: Record<string, unknown> = {}) {
  const rest = { get: vi.fn(async () => []), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.session = { server: '', token: 't', userId: '5', deviceId: '77' };
  store.dispatch('ready', readyPayload(over));
  return store;
}

describe('the store against values of the wrong shape', () => {
  it('a ready with wrong-typed names, positions and counts gives a store whose questions answer sanely', () => {
    const base = readyPayload();
    const store = signedIn({
      spaces: [{ id: '1', name: 12345, ownerId: '5' }, ...base.spaces.slice(1)],
      channels: base.channels.map((c) => (c.id === '11' ? { ...c, name: deep(3000), position: deep(3000) } : c)),
      readStates: [{ channelId: '12', lastReadId: '0', mentionCount: deep(3000) }, { channelId: '41', lastReadId: NaN, mentionCount: Infinity }],
      user: { id: '5', username: 7, displayName: { x: 1 }, avatarUrl: 9 },
    });
    expect(store.spaces['1'].name).toBeUndefined();
    expect(store.spaceChannels('1').map((c) => c.id)).toEqual(['10', '11', '12', '13', '20', '30']);
    expect(store.channelTitle(store.channels['11'])).toBe('');
    expect(store.spaceUnread('1').mentions).toBe(0);
    expect(store.spaceUnread('2').mentions).toBe(0);
    expect(store.readStates['41'].lastReadId).toBe('0');
    expect(store.me).toEqual({ id: '5' });
  });

  it('a ready whose own user is unusable falls back to the session user, so the layout still has someone', () => {
    for (const user of [null, 5, { id: 5 }, { displayName: 'x' }]) expect(signedIn({ user }).me).toEqual({ id: '5' });
  });

  it('live events with wrong types change nothing they should not and never throw', () => {
    const store = signedIn();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    store.dispatch('read_state_update', { channelId: '11', lastReadId: '900', mentionCount: deep(3000) });
    expect(store.readStates['11']).toEqual({ channelId: '11', lastReadId: '900', mentionCount: 0 });
    store.dispatch('space_update', { id: '1', name: { x: 1 }, ownerId: 6, iconUrl: 3 });
    expect([store.spaces['1'].name, store.spaces['1'].ownerId]).toEqual(['Lab', '5']);
    store.dispatch('channel_update', { id: '42', kind: 'voice', spaceId: '2', name: 'Stage', overrides: 'everyone' });
    expect(store.channels['42'].overrides).toBeUndefined();
    store.dispatch('user_update', { id: '5', displayName: [1], username: 2, avatarUrl: {} });
    expect(store.me).toMatchObject({ displayName: 'Mia Meyer', username: 'me' });
    store.dispatch('user_update', { id: '6', displayName: 9 });
    expect(store.user('6')?.displayName).toBe('Bob');
    store.dispatch('presence_update', { userId: '6', status: deep(50) });
    store.dispatch('voice_state_update', { userId: '6', channelId: '13', muted: 'yes', watching: 'all' });
    expect(store.voiceStates['6']).toEqual({ userId: '6', channelId: '13' });
    store.dispatch('message_create', { id: '999', channelId: '31', authorId: '6' });
    expect(store.readStates['31'].mentionCount).toBe(2);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

// What a faulty server has sent in place of a whole list: each is left out, never read as "none".
const NOT_A_LIST: [string, unknown][] = [
  ['null', null],
  ['a text', 'channels'],
  ['an object', { 0: { id: '11' }, length: 1 }],
  ['a number', 3],
  ['a boolean', true],
];
const NOT_A_LIST_OR_MISSING: [string, unknown][] = [...NOT_A_LIST, ['missing', undefined]];

describe('a whole list is replaced only by a list', () => {
  const LISTS = {
    spaces: [
      { id: '1', name: 'Lab', ownerId: '5', roles: [{ id: '900', name: 'mod' }], roleIds: ['900'], everyonePerms: 3 },
      { id: '2', name: 'Yard Sale', ownerId: '6' },
    ],
    agents: [{ userId: '6', sessions: [{ id: 'a' }] }],
  };
  const withLists = () => signedIn(LISTS);
  const lab = (store: AppStore) => store.spaceChannels('1').map((c) => c.id);
  const event = (op: string, data: Record<string, unknown>, key: string, value: unknown) => {
    const out = { ...data, [key]: value };
    if (value === undefined) delete out[key];
    return [op, out] as const;
  };

  it.each(NOT_A_LIST_OR_MISSING)('channels_reorder and space_channels with %s keep every channel', (_name, value) => {
    for (const op of ['channels_reorder', 'space_channels']) {
      const store = withLists();
      const before = lab(store);
      store.selectChannel('12');
      store.dispatch(...event(op, { spaceId: '1' }, 'channels', value));
      expect(lab(store)).toEqual(before);
      expect(store.channelId).toBe('12');
    }
  });

  it.each(NOT_A_LIST_OR_MISSING)('space_roles, agent_status_update and member_update with %s change nothing', (_name, value) => {
    const store = withLists();
    store.dispatch(...event('space_roles', { spaceId: '1', everyonePerms: 3 }, 'roles', value));
    store.dispatch(...event('space_roles', { spaceId: '1', roles: [{ id: '900', name: 'mod' }] }, 'everyonePerms', value));
    expect(store.spaces['1']).toMatchObject({ roles: [{ id: '900', name: 'mod' }], roleIds: ['900'], everyonePerms: 3 });
    store.dispatch(...event('agent_status_update', { userId: '6' }, 'sessions', value));
    expect(store.agents['6']).toEqual([{ id: 'a' }]);
    if (value !== undefined) {
      // Absent, the member's roles are none; a wrong value is no news about them.
      store.dispatch('member_update', { spaceId: '1', userId: '5', role: 'owner', roleIds: value });
      expect(store.spaces['1'].roleIds).toEqual(['900']);
    }
  });

  it('the lists themselves still replace: fewer channels, no roles, no sessions, no role ids', () => {
    const store = withLists();
    store.dispatch('channels_reorder', { spaceId: '1', channels: [{ id: '12', kind: 'text', name: 'memes', position: 0 }] });
    expect(lab(store)).toEqual(['12']);
    store.dispatch('space_roles', { spaceId: '1', roles: [], everyonePerms: 0 });
    expect(store.spaces['1']).toMatchObject({ roles: [], roleIds: [], everyonePerms: 0 });
    store.dispatch('agent_status_update', { userId: '6', sessions: [] });
    expect(store.agents['6']).toBeUndefined();
    store.dispatch('member_update', { spaceId: '2', userId: '5', role: 'member' });
    expect(store.spaces['2'].roleIds).toEqual([]);
  });

  it.each(NOT_A_LIST)('a member list answered with %s keeps the loaded list', async (_name, value) => {
    const rest = { get: vi.fn(async () => [{ userId: '6', role: 'member' }]), url: (a: string) => a };
    const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
    store.session = { server: '', token: 't', userId: '5', deviceId: '77' };
    store.dispatch('ready', readyPayload());
    await vi.waitFor(() => expect(store.members['1']).toHaveLength(1));
    rest.get.mockResolvedValueOnce(value as never);
    await store.loadMembers('1', true);
    expect(store.members['1']).toEqual([{ userId: '6', role: 'member' }]);
  });

  it.each(NOT_A_LIST)('a second ready with %s in a list keeps what that list held', (_name, value) => {
    const store = withLists();
    const held = () => JSON.stringify([store.spaceOrder, store.spaces, store.channels, store.readStates, store.presences, store.voiceStates, store.relationships, store.agents]);
    const before = held();
    const keys = ['spaces', 'channels', 'dms', 'readStates', 'presences', 'voiceStates', 'relationships', 'agents'];
    store.dispatch('ready', readyPayload(Object.fromEntries(keys.map((key) => [key, value]))));
    expect(held()).toBe(before);
    expect(lab(store)).toEqual(['10', '11', '12', '13', '20', '30']);
  });

  it('a second ready that lacks a list, or brings only one of channels and direct channels, replaces what it brings', () => {
    const store = withLists();
    store.dispatch('ready', readyPayload({ agents: undefined, dms: 'x', channels: [{ id: '41', kind: 'text', spaceId: '2', name: 'yard', position: 0 }] }));
    expect(store.agents).toEqual({});
    expect(Object.keys(store.channels).sort()).toEqual(['31', '32', '41']);
  });
});
