import { describe, it, expect } from 'vitest';
import { PERM, type ChannelLike, type MemberEntry, type SpaceLike } from './channelRules';
import { channelMarkers, createSpaceRules, markerTooltip, type ChannelCapabilities, type RulesView } from './spaceRules';

const S = '100';
function world(opts: { myRoles: string[]; serverAdmin?: boolean; everyone?: number; policy?: string; ownerId?: string }) {
  const space: SpaceLike = {
    id: S,
    ownerId: opts.ownerId ?? 'owner',
    everyonePerms: opts.everyone ?? PERM.view | PERM.send | PERM.react | PERM.connect | PERM.speak,
    roles: [
      { id: 'lead', name: 'Lead', position: 30, permissions: PERM.manageRoles | PERM.kick | PERM.ban | PERM.invite },
      { id: 'mod', name: 'Mod', position: 20, permissions: PERM.manageRoles | PERM.kick },
      { id: 'peer', name: 'Peer', position: 20, permissions: PERM.kick },
      { id: 'plain', name: 'Plain', position: 10, permissions: 0 },
      { id: 'banner', name: 'Banner', position: 5, permissions: PERM.ban },
    ],
    roleIds: opts.myRoles,
  };
  const members: Record<string, MemberEntry> = {
    me: { userId: 'me', roleIds: opts.myRoles },
    peer: { userId: 'peer', roleIds: ['peer'] },
    low: { userId: 'low', roleIds: ['plain'] },
    owner: { userId: 'owner' },
  };
  const view: RulesView = {
    space: (id) => (id === S ? space : undefined),
    me: () => ({ id: 'me', isServerAdmin: opts.serverAdmin }),
    member: (id, user) => (id === S ? members[user] : undefined),
    invitePolicy: () => opts.policy ?? 'members',
    translate: (key) => `[${key}]`,
  };
  return createSpaceRules(view);
}

describe('space rules for me', () => {
  it('can and the owner or admin flag follow my context', () => {
    const mod = world({ myRoles: ['mod'] });
    expect(mod.can(S, PERM.kick)).toBe(true);
    expect(mod.can(S, PERM.ban)).toBe(false);
    expect(mod.can('404', PERM.view)).toBe(false);
    expect(mod.isOwnerOrServerAdmin(S)).toBe(false);
    expect(world({ myRoles: [], serverAdmin: true }).isOwnerOrServerAdmin(S)).toBe(true);
    expect(world({ myRoles: [], ownerId: 'me' }).isOwnerOrServerAdmin(S)).toBe(true);
  });

  it.each([
    ['a lower member', ['mod'], 'low', PERM.kick, true],
    ['a member of equal rank', ['mod'], 'peer', PERM.kick, false],
    ['without the bit', ['mod'], 'low', PERM.ban, false],
    ['myself', ['lead'], 'me', PERM.kick, false],
    ['the owner', ['lead'], 'owner', PERM.kick, false],
    ['a member not loaded', ['lead'], 'stranger', PERM.kick, true],
  ])('canActOn %s', (_name, roles, user, bits, expected) => {
    expect(world({ myRoles: roles }).canActOn(S, user, bits)).toBe(expected);
  });

  it.each([
    ['members policy with invite', ['lead'], false, 'members', true],
    ['admins policy for a plain inviter', ['lead'], false, 'admins', false],
    ['admins policy for a server admin', [], true, 'admins', true],
    ['without invite', ['mod'], false, 'members', false],
  ])('canInvite: %s', (_name, roles, admin, policy, expected) => {
    expect(world({ myRoles: roles, serverAdmin: admin, policy }).canInvite(S)).toBe(expected);
  });

  it.each([
    [{ myRoles: [], ownerId: 'me' }, 'general'],
    [{ myRoles: [], serverAdmin: true }, 'general'],
    [{ myRoles: ['mod'] }, 'roles'],
    [{ myRoles: ['banner'] }, 'members'],
    [{ myRoles: ['plain'] }, undefined],
  ])('settingsTabFor %o', (opts, expected) => {
    expect(world(opts).settingsTabFor(S)).toBe(expected);
  });

  it('assignableRoles offers roles below my rank whose bits I hold', () => {
    const mod = world({ myRoles: ['mod'] });
    expect(mod.assignableRoles(S, 'low').map((r) => r.id)).toEqual(['plain']);
    expect(mod.assignableRoles(S, 'me').map((r) => r.id)).toEqual(['plain']);
    expect(mod.assignableRoles(S, 'peer')).toEqual([]);
    expect(world({ myRoles: ['lead'] }).assignableRoles(S, 'low').map((r) => r.id)).toEqual([
      'mod',
      'peer',
      'plain',
      'banner',
    ]);
    expect(world({ myRoles: ['peer'] }).assignableRoles(S, 'low')).toEqual([]);
    expect(mod.assignableRoles('404', 'low')).toEqual([]);
  });

  it.each([
    ['owner', 'owner', ['lead'], true, '[members.owner]'],
    ['server admin', 'x', ['lead'], true, '[members.serverAdmin]'],
    ['first role in space order', 'x', ['plain', 'mod'], false, 'Mod'],
    ['nothing', 'x', ['ghost'], false, ''],
  ])('memberRoleLabel of the %s', (_name, user, roles, admin, expected) => {
    expect(world({ myRoles: [] }).memberRoleLabel(S, user, roles, admin)).toBe(expected);
  });
});

describe('channelCapabilities', () => {
  const everyone = (deny: number): ChannelLike['overrides'] => [{ roleId: S, allow: 0, deny }];
  it.each([
    [
      'a direct message allows everything',
      { kind: 'dm', slowmode: 30 },
      { send: true, attach: true, react: true, connect: true, speak: true, stream: true, slow: 0 },
    ],
    [
      'attach needs send as well',
      { kind: 'text', spaceId: S, slowmode: 5, overrides: [{ roleId: S, allow: PERM.attach, deny: PERM.send }] },
      { send: false, attach: false, react: true, connect: true, speak: true, stream: false, slow: 5 },
    ],
    [
      'a hidden voice channel cannot be joined',
      { kind: 'voice', spaceId: S, overrides: everyone(PERM.view) },
      { send: false, attach: false, react: false, connect: false, speak: false, stream: false, slow: 0 },
    ],
  ] as const)('%s', (_name, channel, expected) => {
    expect(world({ myRoles: ['plain'] }).channelCapabilities(channel)).toEqual(expected);
  });

  it('uses my role overrides and lifts slow mode for moderators', () => {
    const channel: ChannelLike = {
      kind: 'text',
      spaceId: S,
      slowmode: 60,
      overrides: [
        { roleId: S, allow: 0, deny: PERM.send },
        { roleId: 'mod', allow: PERM.send | PERM.attach, deny: 0 },
      ],
    };
    expect(world({ myRoles: ['plain'] }).channelCapabilities(channel).send).toBe(false);
    const mod = world({ myRoles: ['mod'] }).channelCapabilities(channel);
    expect([mod.send, mod.attach, mod.slow]).toEqual([true, true, 60]);
    expect(world({ myRoles: [], ownerId: 'me' }).channelCapabilities(channel).slow).toBe(0);
  });
});

describe('channelMarkers', () => {
  const all: ChannelCapabilities = { send: true, attach: true, react: true, connect: true, speak: true, stream: true, slow: 0 };
  const ov = (deny: number) => [{ roleId: S, allow: 0, deny }];
  it.each([
    ['away voice', { kind: 'voice', spaceId: S, mode: 'away', icon: 'star', overrides: ov(PERM.view) }, all,
      { icon: 'away', private: false, lock: false, tips: ['rules.tipPrivate', 'rules.tipAway'] }],
    ['own icon', { kind: 'text', spaceId: S, icon: 'star' }, all, { icon: 'custom', private: false, lock: false, tips: [] }],
    ['stage', { kind: 'voice', spaceId: S, overrides: ov(PERM.speak) }, { ...all, speak: false },
      { icon: 'stage', private: false, lock: false, tips: ['rules.tipListen'] }],
    ['locked private voice', { kind: 'voice', spaceId: S, overrides: ov(PERM.view) }, { ...all, connect: false, speak: false },
      { icon: 'speaker', private: true, lock: true, tips: ['rules.tipPrivate', 'rules.tipNoConnect'] }],
    ['read-only text', { kind: 'text', spaceId: S, overrides: ov(PERM.send) }, { ...all, send: false },
      { icon: 'readOnly', private: false, lock: false, tips: ['rules.tipReadOnly'] }],
    ['plain text', { kind: 'text', spaceId: S }, all, { icon: 'hash', private: false, lock: false, tips: [] }],
    ['direct message', { kind: 'text' }, { ...all, send: false }, { icon: 'hash', private: false, lock: false, tips: [] }],
  ] as const)('%s', (_name, channel, caps, expected) => {
    expect(channelMarkers(channel, caps)).toEqual(expected);
  });

  it('joins the tooltip texts with a middle dot', () => {
    const m = channelMarkers({ kind: 'voice', spaceId: S, mode: 'away', overrides: ov(PERM.view) }, all);
    expect(markerTooltip(m, (k) => k.toUpperCase())).toBe('RULES.TIPPRIVATE · RULES.TIPAWAY');
  });
});
