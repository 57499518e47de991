// What the store itself changes for each gateway event. Looked up in a Map, so an op named like an
// inherited property ("__proto__", "constructor") finds nothing.
import { isId, isNewerId } from './ids';
import { isDirectKind } from './notify-rules';
import { isOlderVersion, parseLimits } from './server-limits';
import { serverEntry } from './settings.svelte';
import type { AppStore } from './store.svelte';
import { isObject, mergeFields, own, type Channel, type Member, type Obj, type Presence, type ReadState, type Relationship, type Role, type Space, type User, type VoiceState } from './store-types';
import { setErrorLimits } from './strings/i18n.svelte';
import { AGENTS, CHANNEL, checkBits, checkList, checkWholeList, checkRecord, checkUpdate, MEMBER, PRESENCE, READ_STATE, RELATIONSHIP, ROLE, SPACE, USER, VOICE_STATE, type Shape } from './wire-check';

type Handler = (store: AppStore, data: Obj) => void;

const HOME = '@me';

/** The usable records of a server list, by the id in the given key. */
function byId<T extends Obj>(shape: Shape, list: readonly T[], key = 'id'): Record<string, T> {
  const out: Record<string, T> = {};
  for (const item of list) out[item[key] as string] = item;
  return out;
}

/**
 * A list of the full state: one that the server leaves out is empty; one that is there but no list
 * (null, a text, an object) is null, and the store keeps what it held.
 */
function stateList<T = Obj>(shape: Shape, value: unknown): T[] | null {
  return value === undefined ? [] : checkWholeList<T>(shape, value);
}

function storedChannels(store: AppStore, direct: boolean): Record<string, Channel> {
  return Object.fromEntries(Object.entries(store.channels).filter(([, channel]) => isDirectKind(channel.kind) === direct));
}

function storeUser(store: AppStore, value: unknown): void {
  const user = checkRecord<User>(USER, value);
  if (user && user.id !== store.me?.id) store.users[user.id] = user;
}

export function applyReady(store: AppStore, d: Obj): void {
  store.limits = parseLimits(d.limits);
  setErrorLimits(store.limits);
  store.me = checkRecord<User>(USER, d.user) ?? store.sessionUser();
  store.deviceId = typeof d.deviceId === 'string' ? d.deviceId : null;

  const spaceList = stateList<Space>(SPACE, d.spaces);
  if (spaceList) {
    store.spaces = Object.fromEntries(spaceList.map((space) => [space.id, space]));
    store.spaceOrder = [...new Set(spaceList.map((space) => space.id))];
  }
  const channels = stateList<Channel>(CHANNEL, d.channels);
  const dms = stateList<Channel>(CHANNEL, d.dms);
  store.channels = {
    ...(channels ? byId(CHANNEL, channels) : storedChannels(store, false)),
    ...(dms ? byId(CHANNEL, dms) : storedChannels(store, true)),
  };
  for (const user of checkList<User>(USER, d.users)) store.users[user.id] = user;
  const readStates = stateList<ReadState & Obj>(READ_STATE, d.readStates);
  if (readStates) store.readStates = byId(READ_STATE, readStates, 'channelId');
  const presences = stateList<Presence>(PRESENCE, d.presences);
  if (presences) store.presences = Object.fromEntries(presences.filter((p) => p.status !== 'offline').map((p) => [p.userId, p]));
  const voiceStates = stateList<VoiceState>(VOICE_STATE, d.voiceStates);
  if (voiceStates) store.voiceStates = Object.fromEntries(voiceStates.filter((v) => isId(v.channelId)).map((v) => [v.userId, v]));
  const agentList = stateList<{ userId: string; sessions: Obj[] }>(AGENTS, d.agents);
  if (agentList) {
    const agents: Record<string, unknown[]> = {};
    for (const entry of agentList) if (entry.sessions.length > 0) agents[entry.userId] = entry.sessions;
    store.agents = agents;
  }
  const relationships = stateList<Relationship & Obj>(RELATIONSHIP, d.relationships);
  if (relationships) store.relationships = byId(RELATIONSHIP, relationships.filter((r) => isObject(r.user)), 'userId');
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

function spaceUpdate(store: AppStore, data: Obj): void {
  const d = checkUpdate(SPACE, data);
  const space = d ? own(store.spaces, d.id as string) : undefined;
  if (!d || !space) return;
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
  const everyonePerms = checkBits(d.everyonePerms);
  if (everyonePerms !== null) space.everyonePerms = everyonePerms;
  const roles = checkWholeList<Role>(ROLE, d.roles);
  if (!roles) return;
  space.roles = roles;
  const existing = new Set(roles.map((role) => role.id));
  if (Array.isArray(space.roleIds)) space.roleIds = space.roleIds.filter((id) => existing.has(id));
}

function spaceCreate(store: AppStore, d: Obj): void {
  const space = checkRecord<Space>(SPACE, d.space);
  if (!space) return;
  const known = own(store.spaces, space.id);
  // The same space again (joining a space one is in) only updates it: fields the event leaves out,
  // such as the roles and base rights, stay as they were.
  if (known) mergeFields(known, space);
  else {
    store.spaceOrder.push(space.id);
    store.spaces[space.id] = space;
  }
  for (const channel of checkList<Channel>(CHANNEL, d.channels)) store.upsertChannel(channel);
}

function channelCreate(store: AppStore, d: Obj): void {
  if (!('channel' in d)) return store.upsertChannel(d as Channel);
  for (const user of checkList<User>(USER, d.users)) storeUser(store, user);
  if (isObject(d.channel)) store.upsertChannel(d.channel as Channel);
}

function replaceChannels(store: AppStore, d: Obj): void {
  const list = isId(d.spaceId) ? checkWholeList<Channel>(CHANNEL, d.channels) : null;
  if (list) store.replaceChannels(d.spaceId as string, list);
}

function memberAdd(store: AppStore, data: Obj): void {
  const d = checkUpdate(MEMBER, data);
  if (!d || !isId(d.spaceId) || !isId(d.userId)) return;
  storeUser(store, d.user);
  const list = own(store.members, d.spaceId);
  if (!list || list.some((member) => member.userId === d.userId)) return;
  const member: Member = { userId: d.userId };
  mergeFields(member, d);
  delete member.spaceId;
  list.push(member);
}

function memberUpdate(store: AppStore, data: Obj): void {
  const d = checkUpdate(MEMBER, data);
  if (!d || !isId(d.spaceId) || !isId(d.userId)) return;
  const member = own(store.members, d.spaceId)?.find((m) => m.userId === d.userId);
  if (member) {
    const fields: Obj = { ...d };
    delete fields.spaceId;
    mergeFields(member, fields);
  }
  const space = own(store.spaces, d.spaceId);
  if (space && d.userId === store.me?.id) {
    space.role = d.role;
    // Absent, the member holds no roles; present but no list, it tells nothing about them.
    if (data.roleIds === undefined) space.roleIds = [];
    else if (Array.isArray(d.roleIds)) space.roleIds = d.roleIds as string[];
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
  const read = checkRecord<ReadState>(READ_STATE, d);
  if (read) store.readStates[read.channelId] = read;
}

function agentStatus(store: AppStore, d: Obj): void {
  if (!isId(d.userId) || !Array.isArray(d.sessions)) return;
  const sessions = d.sessions.filter(isObject);
  if (sessions.length > 0) store.agents[d.userId] = sessions;
  else delete store.agents[d.userId];
}

function voiceState(store: AppStore, data: Obj): void {
  const d = checkRecord<VoiceState>(VOICE_STATE, data);
  if (!d) return;
  if (isId(d.channelId)) store.voiceStates[d.userId] = d;
  else delete store.voiceStates[d.userId];
}

function userUpdate(store: AppStore, data: Obj): void {
  const d = checkUpdate(USER, data);
  if (!d) return;
  const target = d.id === store.me?.id ? store.me : own(store.users, d.id as string);
  if (target) mergeFields(target, d);
  for (const list of Object.values(store.members)) {
    for (const member of list) if (member.userId === d.id && isObject(member.user)) mergeFields(member.user, d);
  }
}

function relationshipUpdate(store: AppStore, data: Obj): void {
  if (isObject(data.presence)) store.applyPresence(data.presence as Presence);
  const d = checkUpdate(RELATIONSHIP, data);
  if (!d) return;
  if (!isId(d.userId)) return;
  // Whatever changed between us, the block learned from a refusal may be gone with it.
  delete store.blockedBy[d.userId];
  if (d.kind === 'none') {
    delete store.relationships[d.userId];
    return;
  }
  const user = isObject(d.user) && d.user.id === d.userId ? (d.user as User) : own(store.users, d.userId as string);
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
