// The server's whole state, in memory. Tokens and passwords are kept only as hashes.
import { createHash, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import { channelDefaults } from './channel-fields.mjs';
import { fail } from './http.mjs';
import { MessageLog } from './messages.mjs';
import { channelPermissions, DEFAULT_EVERYONE, PERM } from './permissions.mjs';

const COMMON_PASSWORDS = new Set(['password123', '1234567890', 'qwertyuiop', 'password1234', 'letmein1234']);
const USERNAME = /^[a-z0-9._]{3,32}$/;
const PUBLIC_KEY = /^[A-Za-z0-9+/=]{40,64}$/;

export const hashToken = (token) => createHash('sha256').update(token).digest('hex');

export function hashPassword(password) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32, { N: 1024 }) };
}

export function passwordMatches(stored, password) {
  const hash = scryptSync(password, stored.salt, 32, { N: 1024 });
  return timingSafeEqual(hash, stored.hash);
}

export function checkPassword(username, password) {
  if (typeof password !== 'string' || password.length < 10) fail(400, 'password_too_short');
  if (password.length > 128) fail(400, 'password_too_long');
  if (COMMON_PASSWORDS.has(password.toLowerCase())) fail(400, 'password_too_common');
  if (username && password.toLowerCase().includes(username)) fail(400, 'password_contains_username');
}

export class Store {
  constructor(options = {}) {
    this.options = options;
    this.reset();
  }

  /** Forgets everything; the object stays, so every route keeps its reference. */
  reset() {
    const options = this.options;
    this.infoOverride = null;
    this.release = null; // { manifest, files: name → bytes }, set by a test
    this.info = { name: options.name ?? 'Quillmarch test server', version: options.version ?? '1.0.0', signup: options.signup ?? 'invite' };
    this.limits = { messageChars: 4000, uploadBytes: 209_715_200, spaceRoles: 25, invites: 'members' };
    // Limits the server keeps to itself; tests lower them to reach them with small fixtures.
    this.caps = { attachmentsPerMessage: 10, reactionsPerMessage: 20, pinsPerChannel: 50, channelsPerSpace: 500, callRingMs: 30_000 };
    this.nextId = 100_000_000_000_000_000n;
    this.users = new Map(); // id → user
    this.sessions = new Map(); // token hash → {id, userId, deviceId, deviceName, createdAt, lastUsedAt}
    this.devices = new Map(); // id → {id, userId, name, publicKey}
    this.spaces = new Map(); // id → {id, name, ownerId, members: Map userId → {roleIds, joinedAt}, bans}
    this.channels = new Map(); // id → {id, spaceId|null, kind, name, parentId, position, lastMessageId, settings…, recipients?}
    this.messages = new MessageLog();
    this.slowSends = new Map(); // channelId → Map userId → time of the last send, for slow mode
    this.invites = new Map(); // code → {code, spaceId, creatorId, byAdmin, maxUses, uses, expiresAt}
    this.relationships = new Map(); // userId → Map otherId → kind
    this.readStates = new Map(); // userId → Map channelId → messageId
    this.attachments = new Map(); // id → {record (what clients read), key of its address, bytes, channelId, uploaderId, messageId once sent}
    this.settings = new Map(); // userId → object
    this.presences = new Map(); // userId → {userId, status, statusText}, as the client last set it
    this.voiceStates = new Map(); // userId → the client's last voice state and its channelId
    this.mediaContainers = new Map(); // channelId → {id, channelId, epoch}: the room's end-to-end container
    this.agents = new Map(); // userId → shared agent sessions
    this.minClientVersion = null;
  }

  id() {
    this.nextId += 1n;
    return this.nextId.toString();
  }

  // ── users and sessions ──
  createUser({ username, password, displayName, admin = false }) {
    const name = typeof username === 'string' ? username.toLowerCase() : '';
    if (!USERNAME.test(name)) fail(400, 'invalid_username');
    if ([...this.users.values()].some((u) => u.username === name)) fail(409, 'username_taken');
    checkPassword(name, password);
    const display = typeof displayName === 'string' && displayName.trim() !== '' ? displayName.trim().slice(0, 32) : name;
    const user = { id: this.id(), username: name, displayName: display, admin, disabled: false, avatarUrl: null, password: hashPassword(password) };
    this.users.set(user.id, user);
    return user;
  }

  publicUser(user) {
    const shown = { id: user.id, username: user.username, displayName: user.displayName, avatarUrl: user.avatarUrl, isServerAdmin: user.admin };
    return user.deleted ? { ...shown, deleted: true } : shown;
  }

  findByName(username) {
    const name = String(username ?? '').toLowerCase();
    return [...this.users.values()].find((u) => u.username === name) ?? null;
  }

  verifyLogin(username, password) {
    const user = this.findByName(username);
    if (!user || typeof password !== 'string' || !passwordMatches(user.password, password)) fail(401, 'invalid_credentials');
    if (user.disabled) fail(403, 'account_disabled');
    return user;
  }

  /** Refuses a device key a device could not be registered with. */
  checkDeviceKey(devicePublicKey) {
    if (typeof devicePublicKey !== 'string' || !PUBLIC_KEY.test(devicePublicKey)) fail(400, 'invalid_public_key');
  }

  attachDevice(user, { deviceName, devicePublicKey, deviceId }) {
    this.checkDeviceKey(devicePublicKey);
    let device = typeof deviceId === 'string' ? this.devices.get(deviceId) : undefined;
    if (!device || device.userId !== user.id) {
      device = { id: this.id(), userId: user.id, name: '', publicKey: devicePublicKey };
      this.devices.set(device.id, device);
    }
    device.name = typeof deviceName === 'string' ? deviceName.slice(0, 64) : '';
    device.publicKey = devicePublicKey;
    return device;
  }

  startSession(user, device) {
    const token = randomBytes(32).toString('base64url');
    const now = new Date().toISOString();
    this.sessions.set(hashToken(token), { id: this.id(), userId: user.id, deviceId: device.id, deviceName: device.name, createdAt: now, lastUsedAt: now });
    return token;
  }

  sessionFor(token) {
    if (typeof token !== 'string' || token === '') return null;
    const session = this.sessions.get(hashToken(token));
    if (!session) return null;
    const user = this.users.get(session.userId);
    if (!user || user.disabled) return null;
    session.lastUsedAt = new Date().toISOString();
    return { session, user };
  }

  endSession(token) {
    this.sessions.delete(hashToken(token));
    this.onSessionEnd?.(hashToken(token));
  }

  /** Adds a session with a token the test chose, so a restarted server can accept a client's old token. */
  seedSession(user, token) {
    const now = new Date().toISOString();
    const device = [...this.devices.values()].find((d) => d.userId === user.id) ?? { id: this.id(), name: '' };
    this.sessions.set(hashToken(token), { id: this.id(), userId: user.id, deviceId: device.id, deviceName: device.name, createdAt: now, lastUsedAt: now });
  }

  presenceOf(userId) {
    const presence = this.presences.get(userId);
    return { status: presence?.status ?? 'online', statusText: presence?.statusText ?? '' };
  }

  /** Everyone who sees the user: members of a shared space, direct-channel partners and relations. */
  audienceOf(userId) {
    const audience = new Set();
    for (const space of this.spaces.values()) if (space.members.has(userId)) for (const id of space.members.keys()) audience.add(id);
    for (const channel of this.channels.values()) if (channel.spaceId === null && channel.recipients.includes(userId)) channel.recipients.forEach((id) => audience.add(id));
    for (const id of this.relationships.get(userId)?.keys() ?? []) audience.add(id);
    audience.delete(userId);
    return [...audience];
  }

  // ── spaces, channels, membership ──
  /** A space with its channels; a layout entry's `parent` is the index of an earlier category entry. */
  createSpace(owner, name, layout = []) {
    const space = { id: this.id(), name, ownerId: owner.id, iconUrl: null, everyonePerms: DEFAULT_EVERYONE, roles: [], members: new Map(), bans: new Map() };
    this.spaces.set(space.id, space);
    this.addMember(space, owner);
    const created = [];
    for (const [position, entry] of layout.entries()) {
      const { kind, name: channelName, parent, ...settings } = entry;
      const parentEntry = Number.isInteger(parent) && parent < position ? created[parent] : created.find((c) => c.kind === 'category' && c.name === parent);
      const parentId = kind !== 'category' && parentEntry?.kind === 'category' ? parentEntry.id : null;
      created.push(this.createChannel(space, { ...settings, kind, name: channelName, parentId, position }));
    }
    return { space, channels: created };
  }

  createChannel(space, { kind, name, parentId = null, position = 0, ...settings }) {
    const channel = { ...channelDefaults(kind), ...settings, id: this.id(), spaceId: space.id, kind, name, parentId, position, lastMessageId: null };
    this.channels.set(channel.id, channel);
    return channel;
  }

  spaceChannels(space) {
    return [...this.channels.values()].filter((c) => c.spaceId === space.id);
  }

  /** Takes the given users (everyone when none are given) out of voice in these channels; answers the changed states. */
  dropVoice(channelIds, userIds = null) {
    const channels = new Set(channelIds);
    const dropped = [];
    for (const [userId, state] of this.voiceStates) {
      if (!channels.has(state.channelId) || (userIds !== null && !userIds.includes(userId))) continue;
      const next = { ...state, channelId: null };
      this.voiceStates.set(userId, next);
      dropped.push(next);
    }
    return dropped;
  }

  publicSpace(space) {
    return { id: space.id, name: space.name, ownerId: space.ownerId, iconUrl: space.iconUrl, memberCount: space.members.size };
  }

  /** The space as one member sees it, with that member's role. */
  spaceFor(space, userId) {
    const member = space.members.get(userId);
    return { ...this.publicSpace(space), roles: space.roles, everyonePerms: space.everyonePerms, role: space.ownerId === userId ? 'owner' : 'member', roleIds: member?.roleIds ?? [] };
  }

  /** A channel as clients read it: direct channels list their members as `memberIds`. */
  publicChannel(channel) {
    if (channel.spaceId !== null) return channel;
    const { recipients, ...rest } = channel;
    return { ...rest, memberIds: [...recipients] };
  }

  memberOf(space, userId) {
    const member = space.members.get(userId);
    const presence = this.presences.get(userId);
    return {
      userId,
      user: this.publicUser(this.users.get(userId)),
      presence: presence && presence.status !== 'invisible' ? presence : null,
      role: userId === space.ownerId ? 'owner' : 'member',
      roleIds: member.roleIds,
      joinedAt: member.joinedAt,
    };
  }

  addMember(space, user) {
    if (space.bans.has(user.id)) fail(403, 'banned');
    if (!space.members.has(user.id)) space.members.set(user.id, { roleIds: [], joinedAt: new Date().toISOString() });
  }

  /** The space, when it exists and the user belongs to it (server admins see every space). */
  spaceOf(user, spaceId) {
    const space = this.spaces.get(spaceId);
    if (!space || (!space.members.has(user.id) && !user.admin)) fail(404, 'not_found');
    return space;
  }

  /** The channel, when the user can see it: it may view the space channel, or is a recipient of the direct one. */
  channelOf(user, channelId) {
    const channel = this.channels.get(channelId);
    if (!channel || !this.canView(user, channel)) fail(404, 'not_found');
    return channel;
  }

  canView(user, channel) {
    if (channel.spaceId === null) return channel.recipients.includes(user.id);
    const space = this.spaces.get(channel.spaceId);
    return Boolean(space?.members.has(user.id)) && (channelPermissions(space, channel, user) & PERM.view) !== 0;
  }

  /** Whether the user holds every one of `bits` in the channel; direct channels allow writing to all recipients. */
  can(user, channel, bits) {
    if (channel.spaceId === null) return channel.recipients.includes(user.id) && (bits & ~(PERM.view | PERM.send | PERM.attach | PERM.react)) === 0;
    const space = this.spaces.get(channel.spaceId);
    return Boolean(space) && (channelPermissions(space, channel, user) & bits) === bits;
  }

  /** Pinning and removing others' messages: anyone in a direct channel, holders of manageMessages in a space. */
  canModerate(user, channel) {
    return channel.spaceId === null ? channel.recipients.includes(user.id) : this.can(user, channel, PERM.manageMessages);
  }

  /** The ids of everyone who sees the channel. */
  channelAudience(channel) {
    if (channel.spaceId === null) return [...channel.recipients];
    const space = this.spaces.get(channel.spaceId);
    if (!space) return [];
    return [...space.members.keys()].filter((id) => this.canView(this.users.get(id), channel));
  }

  /** The space's channels the user sees, in no particular order. */
  visibleChannels(space, user) {
    return this.spaceChannels(space).filter((c) => this.canView(user, c));
  }

  // ── messages ──
  /** The known users named as <@id> in the text, each once. */
  mentionsIn(content) {
    const ids = new Set();
    for (const [, id] of content.matchAll(/<@(\d{1,20})>/g)) if (this.users.has(id)) ids.add(id);
    return [...ids];
  }

  /** Stores a new message; the author's own read mark moves to it. */
  postMessage(channel, author, { content, replyToId = null, attachments = [], nonce = null, mentionsEveryone = false, createdAt = Date.now() }) {
    const message = this.messages.add({
      id: this.id(),
      channelId: channel.id,
      authorId: author.id,
      content,
      replyToId,
      mentions: this.mentionsIn(content),
      mentionsEveryone,
      attachments,
      reactions: new Map(),
      pinned: false,
      createdAt,
      editedAt: null,
      nonce,
    });
    channel.lastMessageId = message.id;
    this.setRead(author.id, channel.id, message.id);
    return message;
  }

  /** A message as one viewer reads it: `me` on each reaction is that viewer's. */
  publicMessage(message, viewerId) {
    const author = this.users.get(message.authorId);
    let referencedMessage = null;
    if (message.replyToId !== null) {
      const target = this.messages.find(message.channelId, message.replyToId);
      referencedMessage = target
        ? { id: target.id, authorId: target.authorId, content: target.content, deleted: false }
        : { id: message.replyToId, deleted: true };
    }
    return {
      id: message.id,
      channelId: message.channelId,
      authorId: message.authorId,
      author: author ? this.publicUser(author) : { id: message.authorId, deleted: true },
      content: message.content,
      replyToId: message.replyToId,
      referencedMessage,
      mentions: message.mentions,
      mentionsEveryone: message.mentionsEveryone,
      attachments: message.attachments,
      reactions: [...message.reactions].map(([emoji, users]) => ({ emoji, count: users.size, me: users.has(viewerId) })),
      pinned: message.pinned,
      createdAt: message.createdAt,
      editedAt: message.editedAt,
    };
  }

  /** Read marks in the given channels with the mentions after each; unread channels with mentions count from "0". */
  readStatesOf(user, channels) {
    const reads = this.readStates.get(user.id) ?? new Map();
    const states = [];
    for (const channel of channels) {
      const lastReadId = reads.get(channel.id);
      const mentionCount = this.messages.mentionCount(channel.id, user.id, lastReadId ?? '0', channel.spaceId === null);
      if (lastReadId !== undefined || mentionCount > 0) states.push({ channelId: channel.id, lastReadId: lastReadId ?? '0', mentionCount });
    }
    return states;
  }

  setRead(userId, channelId, messageId) {
    if (!this.readStates.has(userId)) this.readStates.set(userId, new Map());
    this.readStates.get(userId).set(channelId, messageId);
  }

  // ── relationships ──
  relation(userId, otherId) {
    return this.relationships.get(userId)?.get(otherId) ?? null;
  }

  setRelation(userId, otherId, kind) {
    if (!this.relationships.has(userId)) this.relationships.set(userId, new Map());
    if (kind === null) this.relationships.get(userId).delete(otherId);
    else this.relationships.get(userId).set(otherId, kind);
  }
}
