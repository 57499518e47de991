import { afterEach, describe, expect, it } from 'vitest';
import { store } from '../core/store.svelte';
import type { Channel, Member, Space, User } from '../core/store-types';
import { ALL_PERMS, OWNER_RANK, PERM, SERVER_ADMIN_RANK } from './channelRules';
import { memberEntry, messageCapabilities, myCapabilities, rolesAllowedToSend, rules } from './page-rules';

const S = '50';
const ME = '1';
const TEXT = 'text-1';
const VOICE = 'voice-1';

function world(opts: { me?: Partial<User>; space?: Partial<Space>; members?: Member[] } = {}) {
  const text: Channel = {
    id: TEXT,
    kind: 'text',
    spaceId: S,
    slowmode: 30,
    // Nobody writes here but the Mods; read-only for everyone else.
    overrides: [
      { roleId: S, allow: 0, deny: PERM.send | PERM.react },
      { roleId: 'mods', allow: PERM.send, deny: 0 },
    ],
  };
  const voice: Channel = { id: VOICE, kind: 'voice', spaceId: S, mode: 'away' };
  Object.assign(store, {
    me: { id: ME, displayName: 'Me', ...opts.me },
    spaces: {
      [S]: {
        id: S,
        ownerId: '9',
        everyonePerms: PERM.view | PERM.send | PERM.react | PERM.connect | PERM.speak,
        roles: [
          { id: 'mods', name: 'Mods', position: 10, permissions: PERM.kick },
          { id: 'plain', name: 'Plain', position: 1, permissions: 0 },
        ],
        roleIds: [],
        ...opts.space,
      },
    },
    channels: { [TEXT]: text, [VOICE]: voice },
    members: { [S]: opts.members ?? [] },
  });
  return { text, voice };
}

afterEach(() => {
  Object.assign(store, { me: null, spaces: {}, channels: {}, members: {} });
});

describe('the page binding of the space rules', () => {
  // The sidebar asks `rules`, the composer `myCapabilities`, the timeline `messageCapabilities`:
  // all three must answer the same, and owners and server admins hold every bit whatever the overrides.
  const BASE = PERM.view | PERM.send | PERM.react | PERM.connect | PERM.speak;
  it.each<[string, Parameters<typeof world>[0], { perms: number; rank: number }, boolean, boolean]>([
    ['a plain member', {}, { perms: BASE, rank: 0 }, false, false],
    ['a Mod', { space: { roleIds: ['mods'] } }, { perms: BASE | PERM.kick, rank: 10 }, false, true],
    ['the owner', { space: { ownerId: ME } }, { perms: ALL_PERMS, rank: OWNER_RANK }, true, true],
    ['a server admin', { me: { isServerAdmin: true } }, { perms: ALL_PERMS, rank: SERVER_ADMIN_RANK }, true, true],
    ['a server admin who owns the space', { me: { isServerAdmin: true }, space: { ownerId: ME } }, { perms: ALL_PERMS, rank: SERVER_ADMIN_RANK }, true, true],
    ['an administrator by role', { space: { roleIds: ['plain'], roles: [{ id: 'plain', name: 'Plain', position: 1, permissions: PERM.administrator }] } }, { perms: ALL_PERMS, rank: 1 }, true, true],
  ])('%s', (_name, opts, context, above, writes) => {
    const { text, voice } = world(opts);
    expect(rules.spaceContext(S)).toMatchObject(context);

    const sidebar = rules.channelCapabilities(text as never);
    expect(myCapabilities(text)).toEqual(sidebar);
    expect(sidebar).toMatchObject({ send: writes, attach: above, react: above, slow: above ? 0 : 30 });
    expect(messageCapabilities(TEXT)).toEqual({ send: sidebar.send, react: sidebar.react, moderate: above });
    expect(rules.can(S, PERM.manageMessages)).toBe(above);

    // Away mode takes speaking and streaming from everybody, owners and admins too.
    expect(myCapabilities(voice)).toMatchObject({ connect: true, speak: false, stream: false });
  });

  it('lets every member moderate a direct conversation, and nobody a channel it does not know', () => {
    world();
    store.channels['dm'] = { id: 'dm', kind: 'dm', spaceId: null };
    expect(messageCapabilities('dm')).toEqual({ send: true, react: true, moderate: true });
    expect(messageCapabilities('gone')).toEqual({ send: true, react: true, moderate: false });
  });

  it('takes a member’s server-admin flag from the user record the server sends with it', () => {
    const admin: Member = { userId: '2', roleIds: [], user: { id: '2', isServerAdmin: true } };
    const plain: Member = { userId: '3', roleIds: ['plain'], user: { id: '3' } };
    world({ space: { ownerId: ME }, members: [admin, plain] });
    expect(memberEntry(admin)).toEqual({ userId: '2', roleIds: [], serverAdmin: true });
    expect(rules.memberContextOf(S, '2').rank).toBe(SERVER_ADMIN_RANK);
    // Even the owner ranks below a server admin.
    expect(rules.canActOn(S, '2', PERM.kick)).toBe(false);
    expect(rules.canActOn(S, '3', PERM.kick)).toBe(true);
  });

  it.each([
    ['a negative base set, which would hold every bit', { everyonePerms: -1 }, 0],
    ['a base set sent as text', { everyonePerms: String(PERM.view | PERM.send) }, 0],
    ['a fractional base set', { everyonePerms: 1.5 }, 0],
    ['role ids sent as one text', { roles: [{ id: 'm', name: 'M', position: 10, permissions: PERM.kick }], roleIds: 'm' as unknown as string[] }, PERM.view],
    ['a role that is no record', { roles: [null, { id: 'mods', name: 'Mods', position: 10, permissions: PERM.kick }] as never, roleIds: ['mods'] }, PERM.view | PERM.kick],
    ['role permissions sent as text', { roles: [{ id: 'mods', name: 'Mods', position: 10, permissions: '16' }], roleIds: ['mods'] }, PERM.view],
  ])('reads %s as nothing', (_name, space, perms) => {
    world({ space: { everyonePerms: PERM.view, ...space } });
    expect(rules.spaceContext(S).perms).toBe(perms);
  });

  it('ranks a role without a position at 0, so that a higher role still outranks its holder', () => {
    const low: Member = { userId: '3', roleIds: ['loose'] };
    world({
      space: {
        roles: [
          { id: 'mods', name: 'Mods', position: 10, permissions: PERM.kick },
          { id: 'loose', name: 42, permissions: 0 },
        ],
        roleIds: ['mods'],
      },
      members: [low],
    });
    expect(rules.memberContextOf(S, '3').rank).toBe(0);
    expect(rules.canActOn(S, '3', PERM.kick)).toBe(true);
    expect(rules.memberRoleLabel(S, '3', ['loose'], false)).toBe('');
  });

  it('names the roles that may write where the others may not, in the space’s order', () => {
    const { text } = world();
    expect(rolesAllowedToSend(text)).toEqual(['Mods']);
    expect(rolesAllowedToSend({ id: 'dm', kind: 'dm', spaceId: null })).toEqual([]);
  });
});
