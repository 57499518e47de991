// The server's whole state, in memory. Tokens and passwords are kept only as hashes.
import { createHash, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import { fail } from './http.mjs';

const COMMON_PASSWORDS = new Set(['password123', '1234567890', 'qwertyuiop', 'password1234', 'letmein1234']);
const USERNAME = /^[a-z0-9._]{3,32}$/;
const PUBLIC_KEY = /^[A-Za-z0-9+/=]{40,64}$/;

export const hashToken = (token) => createHash('sha256').update(token).digest('hex');

function hashPassword(password) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32, { N: 1024 }) };
}

function passwordMatches(stored, password) {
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
    this.info = { name: options.name ?? 'Quillmarch test server', version: options.version ?? '1.0.0', signup: options.signup ?? 'invite' };
    this.limits = { messageChars: 4000, uploadBytes: 209_715_200, spaceRoles: 25, invites: 'members' };
    this.nextId = 100_000_000_000_000_000n;
    this.users = new Map(); // id → user
    this.sessions = new Map(); // token hash → {id, userId, deviceId, deviceName, createdAt, lastUsedAt}
    this.devices = new Map(); // id → {id, userId, name, publicKey}
    this.spaces = new Map(); // id → {id, name, ownerId, members: Map userId → {roleIds, joinedAt}, bans}
    this.channels = new Map(); // id → {id, spaceId|null, kind, name, parentId, position, recipients?}
    this.invites = new Map(); // code → {code, spaceId, creatorId, byAdmin, maxUses, uses, expiresAt}
    this.relationships = new Map(); // userId → Map otherId → kind
    this.readStates = new Map(); // userId → Map channelId → messageId
    this.attachments = new Map();
    this.settings = new Map(); // userId → object
    this.presences = new Map(); // userId → {userId, status, statusText}, as the client last set it
    this.voiceStates = new Map(); // userId → the client's last voice state and its channelId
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
    return { id: user.id, username: user.username, displayName: user.displayName, avatarUrl: user.avatarUrl, admin: user.admin };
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

  attachDevice(user, { deviceName, devicePublicKey, deviceId }) {
    if (typeof devicePublicKey !== 'string' || !PUBLIC_KEY.test(devicePublicKey)) fail(400, 'invalid_public_key');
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
  createSpace(owner, name, layout = []) {
    const space = { id: this.id(), name, ownerId: owner.id, iconUrl: null, members: new Map(), bans: new Map() };
    this.spaces.set(space.id, space);
    this.addMember(space, owner);
    const created = [];
    const byName = new Map();
    for (const [position, entry] of layout.entries()) {
      const parentId = entry.parent != null ? byName.get(entry.parent) ?? null : null;
      const channel = this.createChannel(space, { kind: entry.kind, name: entry.name, parentId, position });
      if (entry.kind === 'category') byName.set(entry.name, channel.id);
      created.push(channel);
    }
    return { space, channels: created };
  }

  createChannel(space, { kind, name, parentId = null, position = 0 }) {
    const channel = { id: this.id(), spaceId: space.id, kind, name, topic: '', parentId, position };
    this.channels.set(channel.id, channel);
    return channel;
  }

  spaceChannels(space) {
    return [...this.channels.values()].filter((c) => c.spaceId === space.id);
  }

  publicSpace(space) {
    return { id: space.id, name: space.name, ownerId: space.ownerId, iconUrl: space.iconUrl, memberCount: space.members.size };
  }

  /** The space as one member sees it, with that member's role. */
  spaceFor(space, userId) {
    const member = space.members.get(userId);
    return { ...this.publicSpace(space), roles: [], everyonePerms: 0, role: space.ownerId === userId ? 'owner' : 'member', roleIds: member?.roleIds ?? [] };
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

  /** The channel, when the user can see it: a member of its space, or a recipient of the direct channel. */
  channelOf(user, channelId) {
    const channel = this.channels.get(channelId);
    if (!channel) fail(404, 'not_found');
    if (channel.spaceId === null ? !channel.recipients.includes(user.id) : !this.spaces.get(channel.spaceId)?.members.has(user.id)) {
      fail(404, 'not_found');
    }
    return channel;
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
