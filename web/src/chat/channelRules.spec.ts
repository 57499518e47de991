import { describe, it, expect } from 'vitest';
import {
  PERM,
  ALL_PERMS,
  CHANNEL_BOUND,
  PERM_GROUPS,
  OVERRIDE_PERMS,
  audioQuality,
  canManageRole,
  channelMode,
  channelPermissions,
  computeContext,
  editOverrides,
  emptyContext,
  everyoneDenies,
  findAwayChannel,
  hasPermission,
  holdsAll,
  memberContext,
  myContext,
  outranks,
  overrideState,
  rolesAllowing,
  setOverrideState,
  slowmodeFor,
  type ChannelLike,
  type MemberContext,
  type SpaceLike,
} from './channelRules';

const SPACE_ID = '100';
const space: SpaceLike = {
  id: SPACE_ID,
  ownerId: '1',
  everyonePerms: PERM.view | PERM.send | PERM.react | PERM.connect | PERM.speak,
  roles: [
    { id: 'admin', name: 'Admin', position: 30, permissions: PERM.administrator },
    { id: 'mod', name: 'Mod', position: 20, permissions: PERM.kick | PERM.manageMessages | PERM.manageRoles },
    { id: 'helper', name: 'Helper', position: 20, permissions: PERM.ban },
    { id: 'muted', name: 'Muted', position: 5, permissions: 0 },
  ],
  roleIds: ['mod'],
};

const ctx = (perms: number, rank = 0, extra: Partial<MemberContext> = {}): MemberContext => ({
  member: true,
  owner: false,
  serverAdmin: false,
  perms,
  rank,
  ...extra,
});

describe('permission bits', () => {
  it('has seventeen distinct bits whose union is the full set', () => {
    const expected: Array<[keyof typeof PERM, number]> = [
      ['manageSpace', 1], ['manageChannels', 2], ['manageRoles', 4], ['invite', 8], ['kick', 16], ['ban', 32],
      ['voiceModerate', 64], ['manageMessages', 128], ['mentionEveryone', 256], ['administrator', 512],
      ['connect', 1024], ['speak', 2048], ['stream', 4096], ['send', 8192], ['attach', 16384], ['react', 32768],
      ['view', 65536],
    ];
    expect(Object.entries(PERM)).toEqual(expected);
    expect(Object.values(PERM).reduce((a, b) => a | b, 0)).toBe(ALL_PERMS);
    expect(ALL_PERMS).toBe(131071);
  });

  it('groups every bit but administrator exactly once, in editor order', () => {
    const grouped = PERM_GROUPS.flatMap((g) => g.perms);
    expect(PERM_GROUPS.map((g) => g.group)).toEqual(['space', 'members', 'voice', 'text']);
    expect(grouped[0]).toBe('view');
    expect(new Set(grouped).size).toBe(16);
    expect(grouped).not.toContain('administrator');
  });

  it('channel-bound bits are the union of the override bits of both kinds', () => {
    const union = [...OVERRIDE_PERMS.voice, ...OVERRIDE_PERMS.text].reduce((a, n) => a | PERM[n], 0);
    expect(union).toBe(CHANNEL_BOUND);
    expect(OVERRIDE_PERMS.text).toEqual(['view', 'send', 'attach', 'react', 'mentionEveryone']);
  });
});

describe('computeContext', () => {
  const bare: SpaceLike = { id: 's', ownerId: 'o' };
  it.each([
    ['member without roles and no base perms', bare, 'u', [], false, ctx(0, 0)],
    ['owner', bare, 'o', [], false, ctx(ALL_PERMS, 2 ** 40, { owner: true })],
    ['server admin', bare, 'u', [], true, ctx(ALL_PERMS, 2 ** 41, { serverAdmin: true })],
    ['server admin who owns the space', bare, 'o', [], true, ctx(ALL_PERMS, 2 ** 41, { owner: true, serverAdmin: true })],
    ['administrator role', space, 'u', ['admin'], false, ctx(ALL_PERMS, 30)],
    [
      'roles are ORed onto the base and the rank is the highest position',
      space,
      'u',
      ['muted', 'helper', 'mod'],
      false,
      ctx(space.everyonePerms! | PERM.ban | PERM.kick | PERM.manageMessages | PERM.manageRoles, 20),
    ],
    ['unknown role ids are ignored', space, 'u', ['ghost'], false, ctx(space.everyonePerms!, 0)],
    ['bits above the set are dropped', { id: 's', everyonePerms: ALL_PERMS + 1 + PERM.send }, 'u', [], false, ctx(PERM.send, 0)],
  ] as const)('%s', (_name, s, user, roles, admin, expected) => {
    expect(computeContext(s, user, roles, admin)).toEqual(expected);
  });

  it('myContext uses my role ids of the space and is empty without space or user', () => {
    expect(myContext(space, '7', false)).toEqual(computeContext(space, '7', ['mod'], false));
    expect(myContext({ id: 's', everyonePerms: PERM.view }, '7', false)).toEqual(ctx(PERM.view));
    expect(myContext(undefined, '7', true)).toEqual(emptyContext());
    expect(myContext(space, '', true)).toEqual(emptyContext());
    expect(emptyContext()).toEqual({ member: false, owner: false, serverAdmin: false, perms: 0, rank: 0 });
  });

  it('memberContext reads the member entry and is empty when either is missing', () => {
    expect(memberContext(space, { userId: '9', roleIds: ['helper'], serverAdmin: true }).rank).toBe(2 ** 41);
    expect(memberContext(space, { userId: '1' }).owner).toBe(true);
    expect(memberContext(space, undefined)).toEqual(emptyContext());
    expect(memberContext(null, { userId: '1' })).toEqual(emptyContext());
  });
});

describe('rank and holding checks', () => {
  it.each([
    ['hasPermission needs every bit', hasPermission(ctx(PERM.kick), PERM.kick | PERM.ban), false],
    ['hasPermission with a held bit', hasPermission(ctx(PERM.kick | PERM.ban), PERM.ban), true],
    ['holdsAll of nothing', holdsAll(ctx(0), 0), true],
    ['holdsAll with a missing bit', holdsAll(ctx(PERM.send), PERM.send | PERM.attach), false],
    ['higher rank outranks', outranks(ctx(0, 21), ctx(0, 20)), true],
    ['equal ranks do not outrank', outranks(ctx(0, 20), ctx(0, 20)), false],
    ['owner outranks every role', outranks(ctx(0, 2 ** 40), ctx(0, 1e9)), true],
    ['server admin outranks the owner', outranks(ctx(0, 2 ** 41), ctx(0, 2 ** 40)), true],
    ['manage a lower role', canManageRole(ctx(PERM.manageRoles | PERM.kick, 20), 10, PERM.kick), true],
    ['manage a role without permissions', canManageRole(ctx(PERM.manageRoles, 20), 19, 0), true],
    ['not a role at my own position', canManageRole(ctx(PERM.manageRoles, 20), 20, 0), false],
    ['not a role with bits I lack', canManageRole(ctx(PERM.manageRoles, 20), 10, PERM.ban), false],
    ['not without manageRoles', canManageRole(ctx(PERM.kick, 20), 10, 0), false],
    ['not a role with a bit above 32 I lack', canManageRole(ctx(PERM.manageRoles | PERM.kick, 20), 10, 2 ** 33 + PERM.kick), false],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('channelPermissions', () => {
  const base = space.everyonePerms!;
  const text = (overrides: ChannelLike['overrides'], extra: Partial<ChannelLike> = {}): ChannelLike => ({
    spaceId: SPACE_ID,
    kind: 'text',
    overrides,
    ...extra,
  });
  const everyone = (allow: number, deny: number) => ({ roleId: SPACE_ID, allow, deny });
  const role = (roleId: string, allow: number, deny: number) => ({ roleId, allow, deny });

  it.each([
    ['no overrides keeps the space perms', text(undefined), ctx(base), [], base],
    ['@everyone deny removes a bit', text([everyone(0, PERM.send)]), ctx(base), [], base & ~PERM.send],
    ['@everyone allow adds a bit', text([everyone(PERM.attach, 0)]), ctx(base), [], base | PERM.attach],
    [
      'a role allow beats an @everyone deny',
      text([everyone(0, PERM.send), role('mod', PERM.send, 0)]),
      ctx(base),
      ['mod'],
      base,
    ],
    [
      'a role deny beats an @everyone allow',
      text([role('muted', 0, PERM.send), everyone(PERM.send, 0)]),
      ctx(base & ~PERM.send),
      ['muted'],
      base & ~PERM.send,
    ],
    [
      'among my roles an allow beats a deny',
      text([role('muted', 0, PERM.send), role('helper', PERM.send, 0)]),
      ctx(base),
      ['muted', 'helper'],
      base,
    ],
    [
      'overrides of roles I lack do nothing',
      text([role('helper', 0, PERM.send | PERM.react)]),
      ctx(base),
      ['mod'],
      base,
    ],
    [
      'hidden channel loses every channel-bound bit but keeps space-wide ones',
      text([everyone(0, PERM.view)]),
      ctx(ALL_PERMS & ~PERM.administrator),
      [],
      ALL_PERMS & ~PERM.administrator & ~CHANNEL_BOUND,
    ],
    [
      'a role allowing view brings the hidden channel back',
      text([everyone(0, PERM.view), role('mod', PERM.view, 0)]),
      ctx(base),
      ['mod'],
      base,
    ],
    [
      'administrators ignore overrides',
      text([everyone(0, PERM.view | PERM.send), role('admin', 0, PERM.send)]),
      ctx(ALL_PERMS),
      ['admin'],
      ALL_PERMS,
    ],
    [
      'a category always gets view',
      text([everyone(0, PERM.view)], { kind: 'category' }),
      ctx(base),
      [],
      (base & ~PERM.view) | PERM.view,
    ],
    [
      'away mode forces connect and view and removes speak and stream',
      text([everyone(0, PERM.view | PERM.connect)], { kind: 'voice', mode: 'away' }),
      ctx(base | PERM.stream),
      [],
      (base & ~PERM.speak) | PERM.connect | PERM.view,
    ],
    [
      'away mode removes speak and stream also from administrators',
      text(undefined, { kind: 'voice', mode: 'away' }),
      ctx(ALL_PERMS, 2 ** 40, { owner: true }),
      [],
      ALL_PERMS & ~(PERM.speak | PERM.stream),
    ],
    [
      'other modes count as open',
      text([everyone(0, PERM.speak)], { kind: 'voice', mode: 'stage' }),
      ctx(base),
      [],
      base & ~PERM.speak,
    ],
  ] as const)('%s', (_name, channel, context, roles, expected) => {
    expect(channelPermissions(channel, context, roles)).toBe(expected);
  });
});

describe('channel helpers', () => {
  const channel: ChannelLike = {
    spaceId: SPACE_ID,
    kind: 'text',
    slowmode: 30,
    overrides: [
      { roleId: SPACE_ID, allow: 0, deny: PERM.send | PERM.view },
      { roleId: 'mod', allow: PERM.send | PERM.attach, deny: 0 },
      { roleId: 'helper', allow: PERM.send, deny: PERM.react },
      { roleId: 'muted', allow: PERM.attach, deny: 0 },
    ],
  };

  it.each([
    ['applies to plain members', ctx(PERM.send), 30],
    ['never to holders of manageMessages', ctx(PERM.manageMessages), 0],
    ['never to holders of manageChannels', ctx(PERM.manageChannels), 0],
  ])('slow mode %s', (_name, context, expected) => {
    expect(slowmodeFor(channel, context)).toBe(expected);
    expect(slowmodeFor({ ...channel, slowmode: 0 }, context)).toBe(0);
  });

  it('everyoneDenies needs every asked bit denied by the @everyone override', () => {
    expect(everyoneDenies(channel, PERM.send)).toBe(true);
    expect(everyoneDenies(channel, PERM.send | PERM.view)).toBe(true);
    expect(everyoneDenies(channel, PERM.send | PERM.react)).toBe(false);
    expect(everyoneDenies({ spaceId: SPACE_ID, kind: 'text' }, PERM.send)).toBe(false);
  });

  it('rolesAllowing lists role names in the space order', () => {
    expect(rolesAllowing(space, channel, PERM.send)).toEqual(['Mod', 'Helper']);
    expect(rolesAllowing(space, channel, PERM.send | PERM.attach)).toEqual(['Mod']);
    expect(rolesAllowing(null, channel, PERM.send)).toEqual([]);
  });

  it.each([
    [{ allow: PERM.send, deny: PERM.send }, PERM.send, 'allow'],
    [{ allow: 0, deny: PERM.send }, PERM.send, 'deny'],
    [{ allow: PERM.view, deny: PERM.react }, PERM.send, 'inherit'],
  ] as const)('overrideState of %o', (o, bit, expected) => {
    expect(overrideState({ roleId: 'r', ...o }, bit)).toBe(expected);
  });

  it.each([
    ['allow moves a denied bit to allow', { allow: PERM.view, deny: PERM.send }, 'allow', { allow: PERM.view | PERM.send, deny: 0 }],
    ['deny moves an allowed bit to deny', { allow: PERM.send, deny: 0 }, 'deny', { allow: 0, deny: PERM.send }],
    ['inherit clears both', { allow: PERM.send, deny: PERM.send | PERM.view }, 'inherit', { allow: 0, deny: PERM.view }],
  ] as const)('setOverrideState: %s', (_name, o, state, expected) => {
    expect(setOverrideState({ roleId: 'r', ...o }, PERM.send, state)).toEqual({ roleId: 'r', ...expected });
  });

  // Bits at and above bit 31 that the client does not know are kept; sets beyond 2^53 − 1 are left alone.
  it.each([
    ['allow with bit 31 kept', { allow: 2 ** 31, deny: PERM.send }, 'allow', { allow: 2 ** 31 + PERM.send, deny: 0 }],
    ['deny with bit 33 kept', { allow: 2 ** 33 + PERM.send, deny: 2 ** 40 }, 'deny', { allow: 2 ** 33, deny: 2 ** 40 + PERM.send }],
    ['inherit with bit 52 kept', { allow: 2 ** 52 + PERM.send, deny: 0 }, 'inherit', { allow: 2 ** 52, deny: 0 }],
  ] as const)('setOverrideState: %s', (_name, o, state, expected) => {
    expect(setOverrideState({ roleId: 'r', ...o }, PERM.send, state)).toEqual({ roleId: 'r', ...expected });
  });

  it('leaves an override beyond exact integers as it came', () => {
    const list = [{ roleId: 'a', allow: 2 ** 53 + 16, deny: 0 }];
    expect(setOverrideState(list[0], PERM.send, 'allow')).toBeNull();
    expect(editOverrides(list, 'a', PERM.send, 'allow')).toEqual(list);
  });

  it('reads bits of sets above 32 bits in contexts and channels', () => {
    const space = { id: 's', everyonePerms: 2 ** 40 + PERM.view, roles: [{ id: 'r', name: 'R', position: 1, permissions: 2 ** 31 + PERM.send }] };
    const me = computeContext(space, 'u', ['r'], false);
    expect(me.perms).toBe(PERM.view | PERM.send);
    const channel = { id: 'c', spaceId: 's', kind: 'text', overrides: [{ roleId: 'r', allow: 2 ** 33 + PERM.attach, deny: 2 ** 31 + PERM.send }] };
    expect(channelPermissions(channel, me, ['r'])).toBe(PERM.view | PERM.attach);
  });

  it('editOverrides appends the edited entry and drops empty ones', () => {
    const list = [
      { roleId: 'a', allow: PERM.send, deny: 0 },
      { roleId: 'b', allow: 0, deny: PERM.view },
    ];
    expect(editOverrides(list, 'a', PERM.view, 'deny')).toEqual([
      { roleId: 'b', allow: 0, deny: PERM.view },
      { roleId: 'a', allow: PERM.send, deny: PERM.view },
    ]);
    expect(editOverrides(list, 'b', PERM.view, 'inherit')).toEqual([list[0]]);
    expect(editOverrides(list, 'c', PERM.react, 'allow')).toEqual([...list, { roleId: 'c', allow: PERM.react, deny: 0 }]);
    expect(editOverrides(list, 'c', PERM.react, 'inherit')).toEqual(list);
  });

  it.each([
    [{ kind: 'voice', mode: 'away' }, 'away'],
    [{ kind: 'voice', mode: 'open' }, 'open'],
    [{ kind: 'voice', mode: 'Away' }, 'open'],
    [{ kind: 'voice' }, 'open'],
  ] as const)('channelMode of %o', (c, expected) => {
    expect(channelMode(c)).toBe(expected);
  });

  it.each([
    [{ kind: 'voice', audio: 'high' }, 'high'],
    [{ kind: 'voice', audio: 'music' }, 'music'],
    [{ kind: 'voice', audio: 'speech' }, 'speech'],
    [{ kind: 'voice', audio: 'loud' }, 'speech'],
    [undefined, 'speech'],
  ] as const)('audioQuality of %o', (c, expected) => {
    expect(audioQuality(c)).toBe(expected);
  });

  it('findAwayChannel wants a voice channel in away mode with a time set', () => {
    const list: ChannelLike[] = [
      { id: '1', kind: 'text', mode: 'away', awayAfter: 5 },
      { id: '2', kind: 'voice', mode: 'away', awayAfter: 0 },
      { id: '3', kind: 'voice', mode: 'open', awayAfter: 5 },
      { id: '4', kind: 'voice', mode: 'away', awayAfter: 15 },
      { id: '5', kind: 'voice', mode: 'away', awayAfter: 30 },
    ];
    expect(findAwayChannel(list)?.id).toBe('4');
    expect(findAwayChannel(list.slice(0, 3))).toBeUndefined();
  });
});
