// The permission questions the interface asks about "me" in a space by id. They read the client state
// through a small view so that they stay plain functions; the store binds one set for the page.
import {
  PERM,
  channelPermissions,
  canManageRole,
  emptyContext,
  everyoneDenies,
  hasPermission,
  memberContext,
  myContext,
  outranks,
  slowmodeFor,
  channelMode,
  type ChannelLike,
  type MemberContext,
  type MemberEntry,
  type Role,
  type SpaceLike,
} from './channelRules';

export interface RulesView {
  space(spaceId: string): SpaceLike | undefined;
  me(): { id: string; isServerAdmin?: boolean } | null | undefined;
  /** The member's entry from the loaded member list of that space; undefined while not loaded. */
  member(spaceId: string, userId: string): MemberEntry | undefined;
  /** The server's invite policy (`limits.invites`). */
  invitePolicy(): 'members' | 'admins' | string;
  translate(key: string): string;
}

export interface ChannelCapabilities {
  send: boolean;
  attach: boolean;
  react: boolean;
  connect: boolean;
  speak: boolean;
  stream: boolean;
  slow: number;
}

export type SettingsTab = 'general' | 'roles' | 'members';

export interface SpaceRules {
  spaceContext(spaceId: string): MemberContext;
  can(spaceId: string, bits: number): boolean;
  isOwnerOrServerAdmin(spaceId: string): boolean;
  memberContextOf(spaceId: string, userId: string): MemberContext;
  canActOn(spaceId: string, userId: string, bits: number): boolean;
  canInvite(spaceId: string): boolean;
  settingsTabFor(spaceId: string): SettingsTab | undefined;
  assignableRoles(spaceId: string, userId: string): Role[];
  memberRoleLabel(spaceId: string, userId: string, roleIds: readonly string[], serverAdmin: boolean): string;
  channelCapabilities(channel: ChannelLike): ChannelCapabilities;
}

export function createSpaceRules(view: RulesView): SpaceRules {
  const spaceContext = (spaceId: string): MemberContext => {
    const me = view.me();
    return myContext(view.space(spaceId), me?.id, me?.isServerAdmin === true);
  };
  const isMe = (userId: string) => view.me()?.id === userId;
  const memberContextOf = (spaceId: string, userId: string): MemberContext => {
    const space = view.space(spaceId);
    return space ? memberContext(space, view.member(spaceId, userId)) : emptyContext();
  };

  return {
    spaceContext,
    can: (spaceId, bits) => hasPermission(spaceContext(spaceId), bits),
    isOwnerOrServerAdmin(spaceId) {
      const ctx = spaceContext(spaceId);
      return ctx.owner || ctx.serverAdmin;
    },
    memberContextOf,
    canActOn(spaceId, userId, bits) {
      if (isMe(userId)) return false;
      const mine = spaceContext(spaceId);
      return hasPermission(mine, bits) && outranks(mine, memberContextOf(spaceId, userId));
    },
    canInvite(spaceId) {
      const ctx = spaceContext(spaceId);
      if (!hasPermission(ctx, PERM.invite)) return false;
      return view.invitePolicy() === 'members' || ctx.serverAdmin;
    },
    settingsTabFor(spaceId) {
      const ctx = spaceContext(spaceId);
      if (hasPermission(ctx, PERM.manageSpace) || ctx.owner || ctx.serverAdmin) return 'general';
      if (hasPermission(ctx, PERM.manageRoles)) return 'roles';
      if (hasPermission(ctx, PERM.kick) || hasPermission(ctx, PERM.ban)) return 'members';
      return undefined;
    },
    assignableRoles(spaceId, userId) {
      const space = view.space(spaceId);
      if (!space) return [];
      const mine = spaceContext(spaceId);
      if (!hasPermission(mine, PERM.manageRoles)) return [];
      if (!isMe(userId) && !outranks(mine, memberContextOf(spaceId, userId))) return [];
      return (space.roles ?? []).filter((role) => canManageRole(mine, role.position, role.permissions));
    },
    memberRoleLabel(spaceId, userId, roleIds, serverAdmin) {
      const space = view.space(spaceId);
      if (space?.ownerId !== undefined && space.ownerId === userId) return view.translate('members.owner');
      if (serverAdmin) return view.translate('members.serverAdmin');
      const held = new Set(roleIds);
      return space?.roles?.find((role) => held.has(role.id))?.name ?? '';
    },
    channelCapabilities(channel) {
      if (!channel.spaceId) {
        return { send: true, attach: true, react: true, connect: true, speak: true, stream: true, slow: 0 };
      }
      const ctx = spaceContext(channel.spaceId);
      const p = channelPermissions(channel, ctx, view.space(channel.spaceId)?.roleIds ?? []);
      const has = (bit: number) => (p & bit) === bit;
      return {
        send: has(PERM.send),
        attach: has(PERM.send | PERM.attach),
        react: has(PERM.react),
        connect: has(PERM.connect),
        speak: has(PERM.speak),
        stream: has(PERM.stream),
        slow: slowmodeFor(channel, ctx),
      };
    },
  };
}

export type ChannelIcon = 'away' | 'custom' | 'stage' | 'speaker' | 'readOnly' | 'hash';

export interface ChannelMarkers {
  icon: ChannelIcon | undefined;
  private: boolean;
  lock: boolean;
  /** Text keys of the tooltip, in order; shown joined by " · ". */
  tips: string[];
}

export function channelMarkers(channel: ChannelLike, caps: ChannelCapabilities): ChannelMarkers {
  const away = channelMode(channel) === 'away';
  const voice = channel.kind === 'voice';
  const text = channel.kind === 'text';
  let icon: ChannelIcon | undefined;
  if (voice && away) icon = 'away';
  else if (channel.icon) icon = 'custom';
  else if (voice) icon = everyoneDenies(channel, PERM.speak) ? 'stage' : 'speaker';
  else if (text) icon = everyoneDenies(channel, PERM.send) ? 'readOnly' : 'hash';

  const inSpace = Boolean(channel.spaceId);
  const hidden = inSpace && everyoneDenies(channel, PERM.view);
  const tips: string[] = [];
  if (inSpace) {
    if (hidden) tips.push('rules.tipPrivate');
    if (away) tips.push('rules.tipAway');
    if (voice) {
      if (caps.connect && !caps.speak && !away) tips.push('rules.tipListen');
      else if (!caps.connect) tips.push('rules.tipNoConnect');
    }
    if (text && !caps.send) tips.push('rules.tipReadOnly');
  }
  return { icon, private: hidden && !away, lock: inSpace && voice && !caps.connect, tips };
}

export function markerTooltip(markers: ChannelMarkers, translate: (key: string) => string): string {
  return markers.tips.map(translate).join(' · ');
}
