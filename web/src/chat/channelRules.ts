// The client's copy of the space permission model. The server enforces the same rules; here they only
// shape the interface (greyed controls, hidden entries, lock icons), never guard anything.

export const PERM = {
  manageSpace: 1,
  manageChannels: 2,
  manageRoles: 4,
  invite: 8,
  kick: 16,
  ban: 32,
  voiceModerate: 64,
  manageMessages: 128,
  mentionEveryone: 256,
  administrator: 512,
  connect: 1024,
  speak: 2048,
  stream: 4096,
  send: 8192,
  attach: 16384,
  react: 32768,
  view: 65536,
} as const;

export type PermName = keyof typeof PERM;

export const ALL_PERMS = 131071;

// Bit sets arrive as JSON numbers and may carry bits this client does not know. Those must survive
// a change made here, so sets are combined on their full value, not as 32-bit integers. A value
// that is not a non-negative integer up to 2^53 − 1 may already have lost bits in JSON parsing:
// it is read for the bits it shows but never changed or sent back.
export const isExactBits = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const full = (value: number): bigint => (Number.isInteger(value) && value >= 0 ? BigInt(value) : 0n);
const bitsOr = (a: number, b: number): number => Number(full(a) | full(b));
const bitsAnd = (a: number, b: number): number => Number(full(a) & full(b));
const bitsWithout = (a: number, b: number): number => Number(full(a) & ~full(b));

/** Whether the set holds every one of `bits`. */
export const hasBits = (set: number, bits: number): boolean => bitsAnd(set, bits) === bits;

/** The set with `bits` turned on or off; null when the set cannot be changed exactly. */
export function changeBits(value: number, bits: number, on: boolean): number | null {
  if (!isExactBits(value) || !isExactBits(bits)) return null;
  return on ? bitsOr(value, bits) : bitsWithout(value, bits);
}

export const OWNER_RANK = 2 ** 40;
export const SERVER_ADMIN_RANK = 2 ** 41;

export const PERM_GROUPS: ReadonlyArray<{ group: 'space' | 'members' | 'voice' | 'text'; perms: readonly PermName[] }> = [
  { group: 'space', perms: ['view', 'manageSpace', 'manageChannels', 'manageRoles', 'invite'] },
  { group: 'members', perms: ['kick', 'ban'] },
  { group: 'voice', perms: ['connect', 'speak', 'stream', 'voiceModerate'] },
  { group: 'text', perms: ['send', 'attach', 'react', 'mentionEveryone', 'manageMessages'] },
];

export const OVERRIDE_PERMS: Readonly<Record<'voice' | 'text', readonly PermName[]>> = {
  voice: ['view', 'connect', 'speak', 'stream'],
  text: ['view', 'send', 'attach', 'react', 'mentionEveryone'],
};

export const CHANNEL_BOUND =
  PERM.view | PERM.connect | PERM.speak | PERM.stream | PERM.send | PERM.attach | PERM.react | PERM.mentionEveryone;

export const SLOWMODE_CHOICES = [0, 5, 30, 60, 300] as const;
export const AWAY_AFTER_CHOICES = [0, 5, 15, 30, 60] as const;
export const USER_LIMIT_CHOICES = [0, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 50, 99] as const;
export const AUDIO_QUALITIES = ['speech', 'high', 'music'] as const;
export type AudioQuality = (typeof AUDIO_QUALITIES)[number];

export interface Role {
  id: string;
  name: string;
  position: number;
  permissions: number;
}

export interface SpaceLike {
  id: string;
  ownerId?: string;
  everyonePerms?: number;
  roles?: Role[];
  roleIds?: string[];
}

export interface MemberEntry {
  userId: string;
  roleIds?: string[];
  serverAdmin?: boolean;
}

export interface Override {
  roleId: string;
  allow: number;
  deny: number;
}

export type ChannelKind = 'text' | 'voice' | 'category' | 'dm' | 'group_dm';

export interface ChannelLike {
  id?: string;
  spaceId?: string | null;
  kind: ChannelKind | string;
  mode?: string;
  overrides?: readonly Override[];
  slowmode?: number;
  awayAfter?: number;
  audio?: string;
  icon?: string | null;
}

export interface MemberContext {
  member: boolean;
  owner: boolean;
  serverAdmin: boolean;
  perms: number;
  rank: number;
}

export type OverrideState = 'allow' | 'deny' | 'inherit';

export function emptyContext(): MemberContext {
  return { member: false, owner: false, serverAdmin: false, perms: 0, rank: 0 };
}

export function computeContext(
  space: SpaceLike,
  userId: string,
  roleIds: readonly string[],
  serverAdmin: boolean,
): MemberContext {
  const owner = space.ownerId !== undefined && space.ownerId === userId;
  let perms = space.everyonePerms ?? 0;
  let rank = 0;
  const mine = new Set(roleIds);
  for (const role of space.roles ?? []) {
    if (!mine.has(role.id)) continue;
    perms = bitsOr(perms, role.permissions);
    rank = Math.max(rank, role.position);
  }
  perms = owner || serverAdmin || bitsAnd(perms, PERM.administrator) !== 0 ? ALL_PERMS : bitsAnd(perms, ALL_PERMS);
  if (serverAdmin) rank = SERVER_ADMIN_RANK;
  else if (owner) rank = OWNER_RANK;
  return { member: true, owner, serverAdmin, perms, rank };
}

export function myContext(
  space: SpaceLike | null | undefined,
  myUserId: string | null | undefined,
  serverAdmin: boolean,
): MemberContext {
  if (!space || !myUserId) return emptyContext();
  return computeContext(space, myUserId, space.roleIds ?? [], serverAdmin);
}

export function memberContext(space: SpaceLike | null | undefined, member: MemberEntry | null | undefined): MemberContext {
  if (!space || !member) return emptyContext();
  return computeContext(space, member.userId, member.roleIds ?? [], member.serverAdmin === true);
}

export function hasPermission(ctx: MemberContext, bits: number): boolean {
  return hasBits(ctx.perms, bits);
}

export function outranks(a: MemberContext, b: MemberContext): boolean {
  return a.rank > b.rank;
}

export function holdsAll(ctx: MemberContext, bits: number): boolean {
  return bitsWithout(bits, ctx.perms) === 0;
}

export function canManageRole(ctx: MemberContext, position: number, roleBits: number): boolean {
  return hasPermission(ctx, PERM.manageRoles) && position < ctx.rank && holdsAll(ctx, roleBits);
}

export function channelMode(channel: ChannelLike): 'away' | 'open' {
  return channel.mode === 'away' ? 'away' : 'open';
}

export function channelPermissions(channel: ChannelLike, ctx: MemberContext, myRoleIds: readonly string[]): number {
  let p = ctx.perms;
  if (bitsAnd(p, PERM.administrator) === 0) {
    const overrides = channel.overrides ?? [];
    const everyone = overrides.find((o) => o.roleId === channel.spaceId);
    if (everyone) p = bitsOr(bitsWithout(p, everyone.deny), everyone.allow);
    const mine = new Set(myRoleIds);
    let allowed = 0;
    let denied = 0;
    for (const o of overrides) {
      if (o === everyone || !mine.has(o.roleId)) continue;
      allowed = bitsOr(allowed, o.allow);
      denied = bitsOr(denied, o.deny);
    }
    p = bitsOr(bitsWithout(p, denied), allowed);
  }
  p = bitsAnd(p, ALL_PERMS);
  if (channelMode(channel) === 'away') {
    p = (p & ~(PERM.speak | PERM.stream)) | PERM.connect | PERM.view;
  } else if (channel.kind === 'category') {
    p |= PERM.view;
  } else if ((p & PERM.view) === 0) {
    p &= ~CHANNEL_BOUND;
  }
  return p;
}

export function slowmodeFor(channel: ChannelLike, ctx: MemberContext): number {
  const slow = channel.slowmode ?? 0;
  if (slow === 0 || (ctx.perms & (PERM.manageMessages | PERM.manageChannels)) !== 0) return 0;
  return slow;
}

function everyoneOverride(channel: ChannelLike): Override | undefined {
  return channel.overrides?.find((o) => o.roleId === channel.spaceId);
}

export function everyoneDenies(channel: ChannelLike, bits: number): boolean {
  const o = everyoneOverride(channel);
  return o !== undefined && hasBits(o.deny, bits);
}

export function overrideState(override: Override | null | undefined, bit: number): OverrideState {
  if (!override) return 'inherit';
  if (bitsAnd(override.allow, bit) !== 0) return 'allow';
  if (bitsAnd(override.deny, bit) !== 0) return 'deny';
  return 'inherit';
}

/** The override with one bit set to `state`; null when its sets cannot be changed exactly. */
export function setOverrideState(override: Override, bit: number, state: OverrideState): Override | null {
  const allow = changeBits(override.allow, bit, state === 'allow');
  const deny = changeBits(override.deny, bit, state === 'deny');
  return allow === null || deny === null ? null : { roleId: override.roleId, allow, deny };
}

// One role's entry is replaced by its edited form, which goes last and is dropped when it says
// nothing; an entry that cannot be changed exactly stays as it is.
export function editOverrides(
  overrides: readonly Override[],
  roleId: string,
  bit: number,
  state: OverrideState,
): Override[] {
  const old = overrides.find((o) => o.roleId === roleId) ?? { roleId, allow: 0, deny: 0 };
  const next = setOverrideState(old, bit, state);
  if (next === null) return [...overrides];
  const rest = overrides.filter((o) => o.roleId !== roleId);
  return next.allow !== 0 || next.deny !== 0 ? [...rest, next] : rest;
}

export function rolesAllowing(space: SpaceLike | null | undefined, channel: ChannelLike, bits: number): string[] {
  if (!space) return [];
  const overrides = channel.overrides ?? [];
  return (space.roles ?? [])
    .filter((role) => overrides.some((o) => o.roleId === role.id && hasBits(o.allow, bits)))
    .map((role) => role.name);
}

export function audioQuality(channel: ChannelLike | null | undefined): AudioQuality {
  return channel?.audio === 'high' || channel?.audio === 'music' ? channel.audio : 'speech';
}

export function findAwayChannel<C extends ChannelLike>(channels: readonly C[]): C | undefined {
  return channels.find((c) => c.kind === 'voice' && channelMode(c) === 'away' && (c.awayAfter ?? 0) > 0);
}
