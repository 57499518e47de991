// The space permission model the client mirrors: base permissions, roles, ownership and the
// server-admin flag give a member's bits; channel overrides and the channel kind adjust them.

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
};

export const ALL_PERMS = 131_071;

// What a plain member of a new space may do: see, talk, write, attach, react and invite.
export const DEFAULT_EVERYONE =
  PERM.view | PERM.invite | PERM.connect | PERM.speak | PERM.stream | PERM.send | PERM.attach | PERM.react;

const CHANNEL_BOUND = PERM.view | PERM.connect | PERM.speak | PERM.stream | PERM.send | PERM.attach | PERM.react | PERM.mentionEveryone;

/** A member's bits in the space, before any channel adjusts them; 0 for someone outside it. */
export function spacePermissions(space, user) {
  if (!user) return 0;
  if (user.admin || space.ownerId === user.id) return ALL_PERMS;
  const member = space.members.get(user.id);
  if (!member) return 0;
  let perms = space.everyonePerms;
  for (const role of space.roles) if (member.roleIds.includes(role.id)) perms |= role.permissions;
  return perms & PERM.administrator ? ALL_PERMS : perms & ALL_PERMS;
}

/** The bits in one space channel: the "@everyone" override, then my roles' overrides (allow wins). */
export function channelPermissions(space, channel, user) {
  let perms = spacePermissions(space, user);
  if (perms === 0) return 0;
  if (!(perms & PERM.administrator)) {
    const roleIds = space.members.get(user.id)?.roleIds ?? [];
    const overrides = channel.overrides ?? [];
    const everyone = overrides.find((o) => o.roleId === space.id);
    if (everyone) perms = (perms & ~everyone.deny) | everyone.allow;
    let allow = 0;
    let deny = 0;
    for (const o of overrides) {
      if (o.roleId !== space.id && roleIds.includes(o.roleId)) {
        allow |= o.allow;
        deny |= o.deny;
      }
    }
    perms = (perms & ~deny) | allow;
  }
  if (channel.kind === 'voice' && channel.mode === 'away') return (perms & ~(PERM.speak | PERM.stream)) | PERM.connect | PERM.view;
  if (channel.kind === 'category') return perms | PERM.view;
  return perms & PERM.view ? perms : perms & ~CHANNEL_BOUND;
}

const OWNER_RANK = 2 ** 40;
const SERVER_ADMIN_RANK = 2 ** 41;

/** How high a member stands: server admins above the owner above every role; 0 without roles. */
export function rankOf(space, user) {
  if (user.admin) return SERVER_ADMIN_RANK;
  if (space.ownerId === user.id) return OWNER_RANK;
  const roleIds = space.members.get(user.id)?.roleIds ?? [];
  return space.roles.filter((role) => roleIds.includes(role.id)).reduce((top, role) => Math.max(top, role.position), 0);
}

/** Acting on another member takes the bits and a higher rank; nobody acts on themselves this way. */
export function canActOn(space, actor, target, bits) {
  if (actor.id === target.id) return false;
  return (spacePermissions(space, actor) & bits) === bits && rankOf(space, actor) > rankOf(space, target);
}

/** A role can be changed by holders of manageRoles standing above it who hold all of its bits. */
export function canManageRole(space, user, position, bits) {
  const mine = spacePermissions(space, user);
  return (mine & PERM.manageRoles) !== 0 && position < rankOf(space, user) && (bits & ~mine) === 0;
}
