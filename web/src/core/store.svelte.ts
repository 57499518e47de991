// The page's one reactive store of the signed-in state: session and connection, everything "ready"
// reported and later events changed, the navigation and a few shared UI flags.
import { errorCode } from './api-error';
import { NativeBridge, PLACEHOLDER_APP_INFO, type AppInfo, type StoredSession } from './bridge';
import { GatewayClient, gatewayUrl, type GatewayOptions, type GatewayState } from './gateway';
import { compareIds, isId, isNewerId } from './ids';
import { forwardLog, type LogLevel } from './log-forwarder';
import { changeNotify, isDirectKind, isMuted, notifyLevelOf, parseNotify, type NotifyChange, type NotifySettings } from './notify-rules';
import { path, rest as sharedRest, type RestClient } from './rest';
import { DEFAULT_LIMITS, type Limits } from './server-limits';
import { saveSettings, serverEntry, settings } from './settings.svelte';
import { inShell as shellPresent } from './shell';
import { HOME_SPACE, homeOf, indexChannels, marksOf, type SpaceMarks } from './space-marks';
import { STORE_HANDLERS } from './store-events';
import { hasOwn, isObject, isOwnStatus, mergeFields, own, type Channel, type Member, type Presence, type ReadState, type Relationship, type Space, type User, type VoiceState } from './store-types';
import { translate, type TextParams } from './strings/i18n.svelte';
import { CHANNEL, checkList, checkRecord, checkWholeList, MEMBER, PRESENCE, USER } from './wire-check';

export type Phase = 'boot' | 'auth' | 'app';
export type Listener = (op: string, data: unknown) => void;
export const HOME = HOME_SPACE;

const MEMORY_TRIM_DELAY_MS = 15_000;
const SYNCED_SAVE_DELAY_MS = 600;

type Native = Pick<typeof NativeBridge, 'appInfo' | 'takePendingInvite' | 'sessionGet' | 'sessionSet' | 'sessionClear' | 'memoryTrim'>;

export interface StoreDeps {
  rest: RestClient;
  inShell: boolean;
  native: Native;
  gateway: (options: GatewayOptions) => GatewayClient;
  log: (level: LogLevel, ...values: unknown[]) => void;
  now: () => number;
}

const defaultDeps = (): StoreDeps => ({
  rest: sharedRest,
  inShell: shellPresent,
  native: NativeBridge,
  gateway: (options) => new GatewayClient(options),
  log: forwardLog,
  now: Date.now,
});

/** A user as shown: a deleted account gets the "deleted user" name and no user name. */
export function displayUser(user: User | undefined): User | undefined {
  if (!user || !user.deleted) return user;
  return { ...user, displayName: translate('user.deleted'), username: '' };
}

const hasFocus = (): boolean => typeof document !== 'undefined' && document.hasFocus();
const UNREAD_KINDS = new Set(['text', 'dm', 'group_dm']);

export class AppStore {
  phase = $state<Phase>('boot');
  info = $state<AppInfo>({ ...PLACEHOLDER_APP_INFO });
  conn = $state<GatewayState>('connecting');
  /** What the system reports of the network (the window's online and offline events). */
  systemOnline = $state(true);
  retryInMs = $state(0);
  updateRequired = $state(false);
  limits = $state<Limits>({ ...DEFAULT_LIMITS });
  authNotice = $state<string | null>(null);
  /** Who signed out last, so that the sign-in form for that server offers the name again. */
  lastSignIn = $state<{ server: string; username: string } | null>(null);
  pendingInvite = $state<string | null>(null);
  server = $state('');
  pickServer = $state(false);
  me = $state<User | null>(null);
  deviceId = $state<string | null>(null);
  spaces = $state<Record<string, Space>>({});
  spaceOrder = $state<string[]>([]);
  channels = $state<Record<string, Channel>>({});
  users = $state<Record<string, User>>({});
  readStates = $state<Record<string, ReadState>>({});
  presences = $state<Record<string, Presence>>({});
  voiceStates = $state<Record<string, VoiceState>>({});
  agents = $state<Record<string, unknown[]>>({});
  relationships = $state<Record<string, Relationship>>({});
  // People whose block the server named when I tried to reach them; a block against me is never
  // announced, so only a refused request tells.
  blockedBy = $state<Record<string, true>>({});
  members = $state<Record<string, Member[]>>({});
  membersLoading = $state<Record<string, true>>({});
  notify = $state<NotifySettings>({});
  spaceId = $state<string>(HOME);
  channelId = $state<string | null>(null);
  quickSwitcher = $state(false);
  settingsOpen = $state(false);
  searchOpen = $state(false);
  searchQuery = $state('');
  searchNonce = $state(0);
  jumpTarget = $state<{ channelId: string; messageId: string } | null>(null);
  focused = $state(hasFocus());

  gw: GatewayClient | null = null;
  session: StoredSession | null = null;
  synced: Record<string, unknown> = {};
  listeners: Listener[] = [];
  /** Shows a short notice; the page start puts its own in place. */
  notice: (key: string, params?: TextParams) => void = () => {};
  /** Spaces the user is leaving: the server's word that they are gone is then no news. */
  readonly leaving = new Set<string>();

  readonly deps: StoreDeps;
  // Bumped by every reset, so that a request of an ended session cannot write into the next one.
  private generation = 0;
  private readySeenInSession = false;
  private readySeenInPage = false;
  private signedInAtForm = false;
  private signingOut = false;
  private trimTimer: ReturnType<typeof setTimeout> | null = null;
  private syncedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: Partial<StoreDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
  }

  // ── derived questions ──

  get space(): Space | undefined {
    return own(this.spaces, this.spaceId);
  }

  get channel(): Channel | undefined {
    return this.channelId === null ? undefined : own(this.channels, this.channelId);
  }

  // Where each channel lives, rebuilt only when channels come, go or move between spaces.
  private channelIndex = $derived.by(() => indexChannels(this.channels));

  private listed(spaceId: string): readonly Channel[] {
    return this.channelIndex.get(spaceId) ?? [];
  }

  spaceChannels(spaceId: string): Channel[] {
    if (spaceId === HOME) return [];
    return [...this.listed(spaceId)].sort((a, b) => (a.position ?? 0) - (b.position ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  }

  dms(): Channel[] {
    const key = (channel: Channel): string => channel.lastMessageId || channel.id;
    return [...this.listed(HOME)].sort((a, b) => compareIds(key(b), key(a)));
  }

  notifyLevel(channel: Channel) {
    return notifyLevelOf(this.notify, channel);
  }

  muted(channel: Channel): boolean {
    return isMuted(this.notify, channel);
  }

  isUnread(channel: Channel): boolean {
    return this.unreadBeside(channel, this.channelId);
  }

  /** `isUnread` with `selected` as the selected channel; reads the focus only for that one. */
  private unreadBeside(channel: Channel, selected: string | null): boolean {
    if (!UNREAD_KINDS.has(channel.kind)) return false;
    if (channel.id === selected && this.focused) return false;
    if (this.muted(channel)) return false;
    return isNewerId(channel.lastMessageId, own(this.readStates, channel.id)?.lastReadId ?? '0');
  }

  /** The channel's mention count; nothing counts for a channel set to "none" or muted. */
  mentions(channel: Channel): number {
    if (this.notifyLevel(channel) === 'none' || this.muted(channel)) return 0;
    return own(this.readStates, channel.id)?.mentionCount ?? 0;
  }

  /** The selected channel when it is listed in the space, else null. */
  selectedIn(spaceId: string): string | null {
    const channel = this.channel;
    return channel && homeOf(channel) === spaceId ? channel.id : null;
  }

  /**
   * The space's marks over its own channels. A space button reads `selectedIn` apart and hands it
   * over, so that a switch of channel redraws only the spaces it left and entered.
   */
  spaceUnread(spaceId: string, selected: string | null = this.selectedIn(spaceId)): SpaceMarks {
    return marksOf(this.listed(spaceId), (channel) => this.unreadBeside(channel, selected), (channel) => this.mentions(channel));
  }

  private homeSelected = $derived(this.selectedIn(HOME));

  anyUnread = $derived.by(() => {
    if (this.spaceUnread(HOME, this.homeSelected).unread) return true;
    for (const [id, state] of Object.entries(this.readStates)) {
      const channel = state.mentionCount ? own(this.channels, id) : undefined;
      if (channel && this.mentions(channel) > 0) return true;
    }
    return false;
  });

  status(userId: string): string {
    // Signed in means connected: a status one cannot pick ("offline" after a restart) reads "online".
    if (this.me && userId === this.me.id) return isOwnStatus(this.me.status) ? this.me.status : 'online';
    return own(this.presences, userId)?.status ?? 'offline';
  }

  user(id: string): User | undefined {
    if (this.me && id === this.me.id) return this.me;
    return displayUser(own(this.users, id));
  }

  channelTitle(channel: Channel): string {
    if (!isDirectKind(channel.kind)) return channel.name ?? '';
    if (channel.name) return channel.name;
    const others = (channel.memberIds ?? []).filter((id) => id !== this.me?.id);
    if (others.length === 0) return '…';
    return others.map((id) => this.user(id)?.displayName ?? '…').join(', ');
  }

  relation(userId: string): Relationship | undefined {
    return own(this.relationships, userId);
  }

  dmPeer(channel: Channel): string | undefined {
    return channel.kind === 'dm' ? channel.memberIds?.find((id) => id !== this.me?.id) : undefined;
  }

  knownUsers(): User[] {
    return Object.values(this.users).filter((user) => user.id !== this.me?.id);
  }

  voiceMembers(channelId: string): VoiceState[] {
    return Object.values(this.voiceStates).filter((state) => state.channelId === channelId);
  }

  /**
   * The signed-in user as the session knows it: stands in when the server's own record is unusable,
   * so that the layout, the settings page and with it sign-out stay reachable.
   */
  sessionUser(): User | null {
    const userId = this.session?.userId;
    return isId(userId) ? { id: userId } : null;
  }

  // ── boot, server and session ──

  async boot(): Promise<void> {
    const { native, rest } = this.deps;
    if (this.deps.inShell) {
      try {
        this.info = await native.appInfo();
        this.pendingInvite = await native.takePendingInvite();
      } catch (error) {
        console.warn('boot', error);
      }
    }
    rest.onUnauthorized = () => void this.logout(true);
    const origin = settings.server;
    if (origin !== '' && (await this.resume(origin))) return;
    if (origin !== '') this.useServer(origin);
    this.pickServer = origin === '';
    this.phase = 'auth';
  }

  useServer(origin: string, name?: string): void {
    this.deps.rest.base = origin;
    this.server = origin;
    settings.server = origin;
    const entry = serverEntry(origin);
    if (name !== undefined) entry.name = name;
    saveSettings();
  }

  async resume(origin: string): Promise<boolean> {
    let session: StoredSession | null = null;
    if (this.deps.inShell) {
      try {
        session = await this.deps.native.sessionGet(origin);
      } catch {
        session = null;
      }
    }
    this.useServer(origin);
    if (!session) return false;
    this.startSession(session);
    return true;
  }

  async switchServer(origin?: string): Promise<void> {
    this.dropGateway();
    this.clearAuth();
    this.reset();
    this.authNotice = null;
    if (origin && (await this.resume(origin))) return;
    this.pickServer = !origin;
    this.phase = 'auth';
  }

  startSession(session: StoredSession): void {
    const { rest } = this.deps;
    this.dropGateway();
    this.session = session;
    rest.token = session.token === '' ? null : session.token;
    this.phase = 'app';
    this.conn = 'connecting';
    this.readySeenInSession = false;
    const gw: GatewayClient = this.deps.gateway({
      url: gatewayUrl(rest.base),
      token: session.token,
      handler: {
        onStatus: (state, retryInMs) => {
          if (this.gw === gw) this.connectionState(state, retryInMs);
        },
        onAuthLost: () => {
          if (this.gw === gw) void this.logout(true);
        },
        onEvent: (op, data) => {
          if (this.gw === gw) this.dispatch(op, data);
        },
      },
    });
    this.gw = gw;
    if (!this.systemOnline) gw.setSystemOnline(false);
    gw.start();
  }

  private connectionState(state: GatewayState, retryInMs?: number): void {
    this.conn = state;
    this.retryInMs = retryInMs ?? 0;
    if (state !== 'ready') return;
    if (!this.readySeenInSession) {
      this.readySeenInSession = true;
      if (this.deps.inShell) {
        this.trimTimer = setTimeout(() => {
          this.trimTimer = null;
          this.deps.native.memoryTrim().catch(() => {});
        }, MEMORY_TRIM_DELAY_MS);
      }
    }
    if (!this.readySeenInPage) {
      this.readySeenInPage = true;
      const startedAt = this.info.startedAt;
      // After a sign-in at the form the time would count the user's typing, not the start-up.
      if (startedAt !== 0 && !this.signedInAtForm) this.deps.log('info', `ready ${this.deps.now() - startedAt} ms after start`);
    }
  }

  /** The store's own handler first, then every listener; one failing never stops the others. */
  dispatch(op: string, data: unknown): void {
    const handle = STORE_HANDLERS.get(op);
    if (handle) {
      try {
        handle(this, data);
      } catch (error) {
        console.error('gateway event', op, error);
      }
    }
    this.emit(op, data);
  }

  private emit(op: string, data: unknown): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(op, data);
      } catch (error) {
        console.error('gateway listener', op, error);
      }
    }
  }

  on(listener: Listener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((other) => other !== listener);
    };
  }

  /** Checks the gateway connection now: on waking up, focus, the page shown again. */
  checkConnection(): void {
    this.gw?.check();
  }

  setSystemOnline(online: boolean): void {
    this.systemOnline = online;
    this.gw?.setSystemOnline(online);
  }

  nudge(): void {
    this.gw?.nudge();
  }

  send(op: string, data?: unknown): void {
    this.gw?.send(op, data);
  }

  /** Finishes a sign-in or registration; a failure to store the session fails it before anything else changes. */
  async completeAuth(token: string, user: User, deviceId: string, publicKey: string): Promise<void> {
    const session: StoredSession = { server: this.deps.rest.base, token, userId: user.id, deviceId };
    const name = String(user.username ?? '').toLowerCase();
    if (name !== '__proto__') serverEntry(this.server).devices[name] = { deviceId, publicKey };
    saveSettings();
    if (this.deps.inShell) await this.deps.native.sessionSet(session);
    this.me = checkRecord<User>(USER, user) ?? { id: user.id };
    this.signedInAtForm = true;
    this.startSession(session);
  }

  async logout(silent = false): Promise<void> {
    // A 401 to the sign-out request itself calls back into here; one sign-out runs at a time.
    if (this.signingOut) return;
    this.signingOut = true;
    try {
      const { rest, native } = this.deps;
      const signedIn = rest.token !== null;
      const account = this.session ? { server: this.session.server, userId: this.session.userId } : null;
      if (this.me?.username) this.lastSignIn = { server: this.server, username: this.me.username };
      this.dropGateway();
      if (!silent && signedIn) await rest.post('/auth/logout').catch(() => {});
      this.clearAuth();
      if (this.deps.inShell) await native.sessionClear(this.server).catch(() => {});
      this.reset();
      // What the account left on this page (its drafts) goes with it.
      this.emit('signed_out', account);
      this.authNotice = silent ? 'conn.loggedOut' : null;
      this.phase = 'auth';
    } finally {
      this.signingOut = false;
    }
  }

  reset(): void {
    this.emit('session_end', null);
    this.generation++;
    for (const timer of [this.trimTimer, this.syncedTimer]) if (timer !== null) clearTimeout(timer);
    this.trimTimer = this.syncedTimer = null;
    this.me = null;
    this.deviceId = null;
    this.spaces = {};
    this.channels = {};
    this.users = {};
    this.readStates = {};
    this.presences = {};
    this.voiceStates = {};
    this.agents = {};
    this.relationships = {};
    this.blockedBy = {};
    this.members = {};
    this.notify = {};
    this.synced = {};
    this.spaceOrder = [];
    this.channelId = null;
    this.spaceId = HOME;
  }

  private dropGateway(): void {
    this.gw?.stop();
    this.gw = null;
  }

  private clearAuth(): void {
    this.deps.rest.token = null;
    this.deps.rest.cookieSession = false;
    this.session = null;
  }

  // ── channels and spaces ──

  upsertChannel(value: Channel): void {
    const channel = checkRecord<Channel>(CHANNEL, value);
    if (!channel) return;
    const stored = own(this.channels, channel.id);
    if (!stored) {
      const fresh: Channel = { id: channel.id, kind: channel.kind };
      mergeFields(fresh, channel);
      this.channels[channel.id] = fresh;
      return;
    }
    if (!isDirectKind(channel.kind ?? stored.kind)) {
      for (const key of SPACE_CHANNEL_SETTINGS) if (!hasOwn(channel, key)) delete stored[key];
    }
    mergeFields(stored, channel);
  }

  replaceChannels(spaceId: string, value: Channel[]): void {
    const list = checkList<Channel>(CHANNEL, value);
    const keep = new Set(list.map((channel) => channel.id));
    for (const channel of Object.values(this.channels)) {
      if (channel.spaceId === spaceId && !keep.has(channel.id)) this.removeChannel(channel.id);
    }
    for (const channel of list) this.upsertChannel({ spaceId, ...channel });
  }

  removeChannel(id: string): void {
    if (!own(this.channels, id)) return;
    delete this.channels[id];
    if (this.channelId === id) {
      this.channelId = null;
      this.selectSpace(this.spaceId);
    }
  }

  /** Deletes my own membership; the space goes once the server agrees. */
  async leaveSpace(spaceId: string): Promise<void> {
    const me = this.me?.id;
    if (!me) return;
    this.leaving.add(spaceId);
    try {
      await this.deps.rest.del(path`/spaces/${spaceId}/members/${me}`);
      this.removeSpace(spaceId);
    } finally {
      this.leaving.delete(spaceId);
    }
  }

  removeSpace(id: string): void {
    if (!isId(id)) return;
    delete this.spaces[id];
    this.spaceOrder = this.spaceOrder.filter((other) => other !== id);
    for (const channel of Object.values(this.channels)) if (channel.spaceId === id) delete this.channels[channel.id];
    delete this.members[id];
    if (this.spaceId === id) this.selectSpace(this.spaceOrder[0] ?? HOME);
  }

  // ── navigation ──

  private belongsTo(channel: Channel, spaceId: string): boolean {
    return spaceId === HOME ? isDirectKind(channel.kind) : channel.spaceId === spaceId && !isDirectKind(channel.kind);
  }

  selectSpace(spaceId: string): void {
    const entry = serverEntry(this.server);
    this.spaceId = spaceId;
    entry.lastSpace = spaceId;
    const last = own(entry.lastChannel, spaceId);
    const remembered = last === undefined ? undefined : own(this.channels, last);
    if (remembered && this.belongsTo(remembered, spaceId)) this.channelId = remembered.id;
    else if (spaceId === HOME) this.channelId = null;
    else this.channelId = this.spaceChannels(spaceId).find((channel) => channel.kind === 'text')?.id ?? null;
    if (spaceId !== HOME) void this.loadMembers(spaceId);
    saveSettings();
  }

  selectChannel(channelId: string): void {
    const channel = own(this.channels, channelId);
    if (!channel || channel.kind === 'voice' || channel.kind === 'category') return;
    const entry = serverEntry(this.server);
    const spaceId = isDirectKind(channel.kind) ? HOME : (channel.spaceId ?? HOME);
    if (spaceId !== this.spaceId) {
      this.spaceId = spaceId;
      entry.lastSpace = spaceId;
      if (spaceId !== HOME) void this.loadMembers(spaceId);
    }
    this.channelId = channel.id;
    if (spaceId === HOME || isId(spaceId)) entry.lastChannel[spaceId] = channel.id;
    saveSettings();
  }

  showFriends(): void {
    const entry = serverEntry(this.server);
    this.spaceId = HOME;
    this.channelId = null;
    entry.lastSpace = HOME;
    delete entry.lastChannel[HOME];
    saveSettings();
  }

  moveChannel(delta: number): void {
    const list = this.spaceId === HOME ? this.dms() : this.spaceChannels(this.spaceId).filter((channel) => channel.kind === 'text');
    if (list.length === 0) return;
    const index = list.findIndex((channel) => channel.id === this.channelId);
    const next = (((index + delta + list.length) % list.length) + list.length) % list.length;
    this.selectChannel(list[next].id);
  }

  jumpTo(channelId: string, messageId: string): void {
    this.selectChannel(channelId);
    this.jumpTarget = { channelId, messageId };
  }

  openSearch(query?: string): void {
    this.searchOpen = true;
    if (query) {
      this.searchQuery = query;
      this.searchNonce++;
    }
  }

  // ── members, presence, status ──

  async loadMembers(spaceId: string, force = false): Promise<void> {
    if (!isId(spaceId) || own(this.membersLoading, spaceId)) return;
    if (own(this.members, spaceId) && !force) return;
    const generation = this.generation;
    this.membersLoading[spaceId] = true;
    try {
      const answer = await this.deps.rest.get(path`/spaces/${spaceId}/members`);
      if (generation !== this.generation) return;
      const list = checkWholeList<Member>(MEMBER, answer);
      // An answer that is no list keeps the loaded one, as a failed load does.
      if (!list) return;
      this.members[spaceId] = list;
      for (const member of list) {
        if (member.userId !== this.me?.id && member.user?.id === member.userId) this.users[member.userId] = member.user;
        if (member.presence) this.applyPresence(member.presence);
      }
    } catch (error) {
      console.warn('members', errorCode(error));
    } finally {
      delete this.membersLoading[spaceId];
    }
  }

  applyPresence(value: Presence): void {
    const presence = checkRecord<Presence>(PRESENCE, value);
    if (!presence || presence.userId === this.me?.id) return;
    if (presence.status === 'offline') delete this.presences[presence.userId];
    else this.presences[presence.userId] = presence;
  }

  setStatus(status: string, text?: string): void {
    if (!this.me) return;
    this.me.status = status;
    if (text !== undefined) this.me.statusText = text;
    this.send('presence_set', { status, statusText: this.me.statusText });
  }

  // ── direct channels and relationships ──

  async openDM(userIds: string[], name?: string): Promise<Channel> {
    const channel = await this.deps.rest.post<Channel>('/dms', { userIds, name });
    this.upsertChannel(channel);
    this.selectChannel(channel.id);
    return channel;
  }

  async leaveDM(id: string): Promise<void> {
    await this.deps.rest.del(path`/dms/${id}`);
    this.removeChannel(id);
  }

  async addFriend(username: string): Promise<string> {
    const answer = await this.deps.rest.post<{ kind: string }>('/relationships', { username });
    return answer.kind;
  }

  async setRelation(userId: string, kind: string): Promise<void> {
    try {
      await this.deps.rest.put(path`/relationships/${userId}`, { kind });
    } catch (error) {
      if (errorCode(error) === 'blocked') this.learnBlock(userId);
      throw error;
    }
  }

  /** A request to reach this person was refused for a block. */
  learnBlock(userId: string): void {
    this.blockedBy[userId] = true;
  }

  async removeRelation(userId: string): Promise<void> {
    await this.deps.rest.del(path`/relationships/${userId}`);
  }

  // ── notification settings ──

  setNotify(id: string, change: NotifyChange): void {
    if (!isId(id)) return;
    const next = changeNotify(own(this.notify, id), change);
    if (next) this.notify[id] = next;
    else delete this.notify[id];
    this.saveSynced();
  }

  applySynced(value: unknown): void {
    this.synced = isObject(value) ? value : {};
    this.notify = parseNotify(this.synced.notify);
  }

  private saveSynced(): void {
    if (this.syncedTimer !== null) clearTimeout(this.syncedTimer);
    this.syncedTimer = setTimeout(() => void this.writeSynced(), SYNCED_SAVE_DELAY_MS);
  }

  /** Sends a scheduled synced save at once, before the page goes away; resolves once it is answered. */
  async flushSynced(): Promise<void> {
    if (this.syncedTimer !== null) await this.writeSynced();
  }

  private writeSynced(): Promise<unknown> {
    if (this.syncedTimer !== null) clearTimeout(this.syncedTimer);
    this.syncedTimer = null;
    this.synced = { ...this.synced, notify: $state.snapshot(this.notify) };
    return this.deps.rest.put('/users/@me/settings', this.synced).catch((error) => console.warn('settings', errorCode(error)));
  }
}

const SPACE_CHANNEL_SETTINGS = ['userLimit', 'mode', 'slowmode', 'awayAfter', 'audio', 'overrides', 'icon'];

export const store = new AppStore();
