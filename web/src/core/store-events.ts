// What the store itself changes for each gateway event. Looked up in a Map, so an op named like an
// inherited property ("__proto__", "constructor") finds nothing.
import { isId, isNewerId } from './ids';
import { isDirectKind } from './notify-rules';
import { isOlderVersion, parseLimits } from './server-limits';
import { serverEntry } from './settings.svelte';
import type { AppStore } from './store.svelte';
import { isObject, listOf, mergeFields, own, type Channel, type Obj, type Presence, type ReadState, type Relationship, type Space, type User, type VoiceState } from './store-types';
import { setErrorLimits } from './strings/i18n.svelte';

type Handler = (store: AppStore, data: Obj) => void;

const HOME = '@me';

/** The entries of a list that are records with an id in the given key, by that id. */
function byId<T>(list: unknown, key = 'id'): Record<string, T> {
  const out: Record<string, T> = {};
  for (const item of listOf(list)) if (isObject(item) && isId(item[key])) out[item[key] as string] = item as T;
  return out;
}

const isUser = (value: unknown): value is User => isObject(value) && isId(value.id);

function storeUser(store: AppStore, user: unknown): void {
  if (isUser(user) && user.id !== store.me?.id) store.users[user.id] = user;
}

export function applyReady(store: AppStore, d: Obj): void {
  store.limits = parseLimits(d.limits);
  setErrorLimits(store.limits);
  store.me = isUser(d.user) ? d.user : null;
  store.deviceId = typeof d.deviceId === 'string' ? d.deviceId : null;

  const spaces = byId<Space>(d.spaces);
  store.spaces = spaces;
  store.spaceOrder = listOf(d.spaces).filter((s): s is Space => isObject(s) && isId(s.id)).map((s) => s.id).filter((id, i, all) => all.indexOf(id) === i);
  store.channels = { ...byId<Channel>(d.channels), ...byId<Channel>(d.dms) };
  for (const user of listOf(d.users)) if (isUser(user)) store.users[user.id] = user;
  store.readStates = byId<ReadState>(d.readStates, 'channelId');
  store.presences = byId<Presence>(listOf(d.presences).filter((p) => isObject(p) && p.status !== 'offline'), 'userId');
  store.voiceStates = byId<VoiceState>(listOf(d.voiceStates).filter((v) => isObject(v) && isId(v.channelId)), 'userId');
  const agents: Record<string, unknown[]> = {};
  for (const entry of listOf(d.agents)) {
    if (isObject(entry) && isId(entry.userId) && Array.isArray(entry.sessions) && entry.sessions.length > 0) agents[entry.userId as string] = entry.sessions;
  }
  store.agents = agents;
  store.relationships = byId<Relationship>(listOf(d.relationships).filter((r) => isObject(r) && isUser(r.user)), 'userId');
  store.members = {};
  store.applySynced(d.settings);
  if (typeof d.minClientVersion === 'string' && d.minClientVersion !== '' && isOlderVersion(store.info.version, d.minClientVersion)) {
    store.updateRequired = true;
  }
  restoreSelection(store);
}

function restoreSelection(store: AppStore): void {
  const entry = serverEntry(store.server);
  const exists = (id: string | null | undefined): id is string => typeof id === 'string' && own(store.spaces, id) !== undefined;
  let target: string;
  if (store.spaceId !== HOME && exists(store.spaceId)) target = store.spaceId;
  else if (entry.lastSpace === HOME || exists(entry.lastSpace)) target = entry.lastSpace as string;
  else target = store.spaceOrder[0] ?? HOME;

  const channel = store.channelId === null ? undefined : own(store.channels, store.channelId);
  const fits = channel && (target === HOME ? isDirectKind(channel.kind) : channel.spaceId === target && !isDirectKind(channel.kind));
  if (fits) {
    store.spaceId = target;
    if (target !== HOME) void store.loadMembers(target, true);
  } else {
    store.selectSpace(target);
  }
}

function spaceUpdate(store: AppStore, d: Obj): void {
  const space = isId(d.id) ? own(store.spaces, d.id) : undefined;
  if (!space) return;
  if (isId(d.ownerId) && d.ownerId !== space.ownerId) {
    const name = typeof d.name === 'string' ? d.name : (space.name ?? '');
    if (d.ownerId === store.me?.id) store.notice('space.ownerChangedYou', { space: name });
    else store.notice('space.ownerChanged', { name: store.user(d.ownerId)?.displayName ?? '?', space: name });
  }
  mergeFields(space, d);
}

function spaceRoles(store: AppStore, d: Obj): void {
  const space = isId(d.spaceId) ? own(store.spaces, d.spaceId) : undefined;
  if (!space) return;
  const roles = listOf(d.roles).filter((role) => isObject(role)) as Space['roles'] & object;
  space.roles = roles;
  space.everyonePerms = d.everyonePerms;
  const existing = new Set(roles.map((role) => role.id));
  if (Array.isArray(space.roleIds)) space.roleIds = space.roleIds.filter((id) => existing.has(id));
}

function spaceCreate(store: AppStore, d: Obj): void {
  const space = d.space;
  if (!isObject(space) || !isId(space.id)) return;
  const known = own(store.spaces, space.id);
  // The same space again (joining a space one is in) only updates it: fields the event leaves out,
  // such as the roles and base rights, stay as they were.
  if (known) mergeFields(known, space);
  else {
    store.spaceOrder.push(space.id);
    store.spaces[space.id] = space as Space;
  }
  for (const channel of listOf(d.channels)) if (isObject(channel)) store.upsertChannel(channel as Channel);
}

function channelCreate(store: AppStore, d: Obj): void {
  if (!('channel' in d)) return store.upsertChannel(d as Channel);
  for (const user of listOf(d.users)) storeUser(store, user);
  if (isObject(d.channel)) store.upsertChannel(d.channel as Channel);
}

function replaceChannels(store: AppStore, d: Obj): void {
  if (isId(d.spaceId)) store.replaceChannels(d.spaceId, listOf(d.channels) as Channel[]);
}

function memberAdd(store: AppStore, d: Obj): void {
  if (!isId(d.spaceId) || !isId(d.userId)) return;
  storeUser(store, d.user);
  const list = own(store.members, d.spaceId);
  if (!list || list.some((member) => member.userId === d.userId)) return;
  const member = { userId: d.userId };
  mergeFields(member, d);
  delete (member as Obj).spaceId;
  list.push(member);
}

function memberUpdate(store: AppStore, d: Obj): void {
  if (!isId(d.spaceId) || !isId(d.userId)) return;
  const member = own(store.members, d.spaceId)?.find((m) => m.userId === d.userId);
  if (member) {
    const fields: Obj = { ...d };
    delete fields.spaceId;
    mergeFields(member, fields);
  }
  const space = own(store.spaces, d.spaceId);
  if (space && d.userId === store.me?.id) {
    space.role = d.role;
    space.roleIds = Array.isArray(d.roleIds) ? (d.roleIds as string[]) : [];
  }
}

function memberRemove(store: AppStore, d: Obj): void {
  if (!isId(d.spaceId) || !isId(d.userId)) return;
  if (d.userId === store.me?.id) {
    // Removed by someone else (kicked or banned): say so, since the space just vanishes otherwise.
    const space = own(store.spaces, d.spaceId);
    if (space && !store.leaving.has(d.spaceId)) store.notice('space.removedYou', { space: space.name ?? '' });
    return store.removeSpace(d.spaceId);
  }
  const list = own(store.members, d.spaceId);
  if (list) store.members[d.spaceId] = list.filter((member) => member.userId !== d.userId);
}

function messageCreate(store: AppStore, d: Obj): void {
  const { id, channelId } = d;
  if (!isId(id) || !isId(channelId)) return;
  const channel = own(store.channels, channelId);
  if (channel && isNewerId(id, channel.lastMessageId)) channel.lastMessageId = id;
  const me = store.me;
  if (!me) return;
  if (d.authorId === me.id) {
    store.readStates[channelId] = { channelId, lastReadId: id, mentionCount: 0 };
    return;
  }
  const mentioned = (Array.isArray(d.mentions) && d.mentions.includes(me.id)) || d.mentionsEveryone === true;
  if (!mentioned && !(channel && isDirectKind(channel.kind))) return;
  const read = own(store.readStates, channelId);
  if (read) read.mentionCount = (read.mentionCount ?? 0) + 1;
  else store.readStates[channelId] = { channelId, lastReadId: '0', mentionCount: 1 };
}

function readStateUpdate(store: AppStore, d: Obj): void {
  if (isId(d.channelId)) store.readStates[d.channelId] = d as unknown as ReadState;
}

function agentStatus(store: AppStore, d: Obj): void {
  if (!isId(d.userId)) return;
  if (Array.isArray(d.sessions) && d.sessions.length > 0) store.agents[d.userId] = d.sessions;
  else delete store.agents[d.userId];
}

function voiceState(store: AppStore, d: Obj): void {
  if (!isId(d.userId)) return;
  if (isId(d.channelId)) store.voiceStates[d.userId] = d as unknown as VoiceState;
  else delete store.voiceStates[d.userId];
}

function userUpdate(store: AppStore, d: Obj): void {
  if (!isId(d.id)) return;
  const target = d.id === store.me?.id ? store.me : own(store.users, d.id);
  if (target) mergeFields(target, d);
  for (const list of Object.values(store.members)) {
    for (const member of list) if (member.userId === d.id && isObject(member.user)) mergeFields(member.user, d);
  }
}

function relationshipUpdate(store: AppStore, d: Obj): void {
  if (isObject(d.presence)) store.applyPresence(d.presence as Presence);
  if (!isId(d.userId)) return;
  if (d.kind === 'none') {
    delete store.relationships[d.userId];
    return;
  }
  const user = isUser(d.user) && d.user.id === d.userId ? d.user : own(store.users, d.userId);
  if (!user) return;
  storeUser(store, user);
  store.relationships[d.userId] = { userId: d.userId, kind: String(d.kind), user };
}

const handlers: [string, Handler][] = [
  ['ready', applyReady],
  ['space_create', spaceCreate],
  ['space_update', spaceUpdate],
  ['space_roles', spaceRoles],
  ['space_delete', (store, d) => isId(d.id) && store.removeSpace(d.id)],
  ['channel_create', channelCreate],
  ['channel_update', (store, d) => store.upsertChannel(d as Channel)],
  ['channel_delete', (store, d) => isId(d.id) && store.removeChannel(d.id)],
  ['channels_reorder', replaceChannels],
  ['space_channels', replaceChannels],
  ['member_add', memberAdd],
  ['member_update', memberUpdate],
  ['member_remove', memberRemove],
  ['message_create', messageCreate],
  ['settings_update', (store, d) => store.applySynced(d.settings)],
  ['read_state_update', readStateUpdate],
  ['presence_update', (store, d) => store.applyPresence(d as Presence)],
  ['agent_status_update', agentStatus],
  ['voice_state_update', voiceState],
  ['user_update', userUpdate],
  ['relationship_update', relationshipUpdate],
];

/** Handlers by op; data that is not an object reaches none of them. */
export const STORE_HANDLERS: ReadonlyMap<string, (store: AppStore, data: unknown) => void> = new Map(
  handlers.map(([op, handle]) => [op, (store: AppStore, data: unknown) => void (isObject(data) && handle(store, data))]),
);
