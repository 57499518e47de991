// The page's one voice connection: admission, the channel's media key, the encrypted room, the
// microphone, rejoins after failures and the user's own voice state. Every asynchronous step of a
// join checks the generation it started with, so a later join or a leave always wins.
import type { ConnectionQuality, Room } from 'livekit-client';
import { audioQuality, type AudioQuality, type ChannelLike } from '../chat/channelRules';
import type { Settings } from '../core/settings-check';
import type { Channel, VoiceState } from '../core/store-types';
import type { EpochKeyProvider } from './epoch-key-provider';
import { EncryptionGuard } from './encryption-guard';
import { HealthMonitor } from './health-monitor';
import type { MicOptions, MicPipeline } from './mic-pipeline';
import type { Cue } from './sounds';
import { selfVoice, toggleDeafenOf, toggleMuteOf, type SelfVoiceState } from './self-voice.svelte';
import { AwayMover } from './away-mover';
import { ScreenShare, type ShareEnv } from './screen-share.svelte';
import { captureDisplay } from './share-capture';
import { shell } from '../core/shell';
import { DeviceWatch } from './voice-devices';
import { applyEpoch, awaitKey, errorCodeOf } from './voice-keys';
import { CallOutput, type SinkContext } from './output-route';
import { VoiceInput } from './voice-input';
import { applyVolumes, dropAudio, refreshSpeaking, subscribeMicrophones, wireRoom } from './voice-room';
import * as rules from './voice-rules';

export type VoiceSdk = typeof import('./voice-sdk');
export type VoiceStatus = 'idle' | 'connecting' | 'waiting_key' | 'reconnecting' | 'connected';

interface Admission {
  livekitUrl: string;
  token: string;
  e2ee: { containerId: string; epoch: number };
}

export interface VoiceStore {
  channels: Record<string, Channel>;
  voiceStates: Record<string, VoiceState>;
  me: { id: string } | null;
  spaceChannels(spaceId: string): Channel[];
  send(op: string, data?: unknown): void;
  on(listener: (op: string, data: unknown) => void): () => void;
}

export interface VoiceKeys {
  key(containerId: string, epoch: number): Promise<Uint8Array>;
  refresh(containerId: string, epoch: number): Promise<Uint8Array>;
  latestEpoch(containerId: string): number;
  onEpochChanged(listener: (containerId: string, epoch: number) => void): void;
}

export interface VoiceNative {
  inputStart(config: rules.HookConfig): Promise<unknown>;
  inputStop(): Promise<unknown>;
  inputRecord(): Promise<unknown>;
  memoryTrim(): Promise<unknown>;
  idleSeconds(): Promise<number>;
  listenInput(handler: (event: { kind: string; [key: string]: unknown }) => void): Promise<() => void>;
}

export interface VoiceDeps {
  store: VoiceStore;
  post: <T>(path: string, body?: unknown) => Promise<T>;
  keys: VoiceKeys;
  loadSdk: () => Promise<VoiceSdk>;
  openMic: (options: MicOptions) => Promise<MicPipeline>;
  inShell: boolean;
  native: VoiceNative;
  settings: () => Settings;
  saveSettings: () => void;
  play: (cue: Cue) => void;
  /** Shows a text by key, for `ms` or the default time. */
  notice: (key: string, params?: Record<string, unknown>, ms?: number) => void;
  hasText: (key: string) => boolean;
  log: (line: string) => void;
  now: () => number;
  /** The document and window whose events the session follows. */
  doc: Pick<Document, 'hidden' | 'addEventListener'>;
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  /** Whether the user is live (the screen share decides). */
  live: () => boolean;
  /** The screen share's picker, window names and full screen; the engine's and shell's own when absent. */
  share?: Partial<Pick<ShareEnv, 'capture' | 'windowInfo' | 'setWindowFullscreen' | 'sound'>>;
  /** The audio context that mixes a room's sound; the engine's own when absent. */
  mixContext?: () => SinkContext | null;
}

const shareNative = {
  capture: (settings: Settings['stream']) => captureDisplay(settings),
  windowInfo: async (label: string) => shell().invoke('capture_window_info', { label }),
  setWindowFullscreen: async (on: boolean) => shell().invoke('plugin:window|set_fullscreen', { label: 'main', value: on }),
};

export class VoiceSession {
  channelId = $state<string | null>(null);
  status = $state<VoiceStatus>('idle');
  error = $state<string | null>(null);
  ping = $state<number | null>(null);
  quality = $state<Record<string, ConnectionQuality>>({});
  speaking = $state<Record<string, true>>({});
  listenOnly = $state(false);
  pttActive = $state(false);
  elevatedForeground = $state(false);
  encrypted = $state(false);
  playbackBlocked = $state(false);
  healing = $state(false);
  /** Whether the repair under way concerns the user's own media rather than one peer's. */
  healingOwn = $state(false);
  /** Peers whose frames this page cannot decrypt after every repair was tried, until the epoch changes. */
  undecryptable = $state<Record<string, true>>({});
  /** Members who publish in clear into this encrypted room: refused, so nobody hears them. */
  unencrypted = $state<Record<string, true>>({});
  /** Whether the call's sound plays on the chosen output; null before a room was routed. */
  outputRouted = $state<boolean | null>(null);
  readonly self: SelfVoiceState;
  readonly away: AwayMover;
  readonly health: HealthMonitor;
  readonly input: VoiceInput;
  readonly share: ScreenShare;

  // Internal state, shared with the room wiring and the health monitor.
  room: Room | null = null;
  mic: MicPipeline | null = null;
  provider: EpochKeyProvider | null = null;
  sdk: VoiceSdk | null = null;
  container: string | null = null;
  epoch = 0;
  generation = 0;
  ownSpeaking = false;
  connectedAt = 0;
  micAudio: AudioQuality = 'speech';
  readonly audio = new Map<string, HTMLMediaElement>();
  readonly guard: EncryptionGuard;
  private worker: Worker | null = null;
  private output: CallOutput | null = null;
  private epochChain: Promise<void> = Promise.resolve();
  private sdkLoad: Promise<VoiceSdk> | null = null;
  private rejoinTry = 0;
  private rejoinTimer: ReturnType<typeof setTimeout> | null = null;
  private trimTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly devices = new DeviceWatch(this);

  constructor(readonly deps: VoiceDeps, self: SelfVoiceState = selfVoice) {
    this.self = self;
    this.guard = new EncryptionGuard(deps.log);
    this.health = new HealthMonitor(this);
    this.input = new VoiceInput(this);
    this.share = new ScreenShare(this, {
      ...shareNative,
      ...deps.share,
      store: deps.store,
      settings: deps.settings,
      saveSettings: deps.saveSettings,
      inShell: deps.inShell,
      now: deps.now,
      play: deps.play,
      notice: (key) => deps.notice(key),
    });
    this.away = new AwayMover({
      channelId: () => this.channelId,
      channel: (id) => deps.store.channels[id],
      spaceChannels: (spaceId) => deps.store.spaceChannels(spaceId),
      live: deps.live,
      join: (id) => this.join(id),
      idleSeconds: deps.inShell ? () => deps.native.idleSeconds() : null,
      notice: (name) => deps.notice('rules.movedAway', { name }, 8000),
      now: deps.now,
      target: deps.win,
    });
    deps.keys.onEpochChanged((containerId, epoch) => this.epochChanged(containerId, epoch));
    deps.store.on((op, data) => this.handle(op, data));
    deps.win.addEventListener('online', () => this.rejoinNow());
    deps.doc.addEventListener('visibilitychange', () => {
      if (this.room) refreshSpeaking(this);
      this.health.visibilityChanged();
    });
  }

  /** The "repairing the connection" hint: only while the user's own media is affected. */
  get healingShown(): boolean {
    return this.healing && this.healingOwn;
  }

  get inCall(): boolean {
    return this.channelId !== null;
  }

  get muted(): boolean {
    return this.self.muted;
  }

  get deafened(): boolean {
    return this.self.deafened;
  }

  private get ownState(): VoiceState | undefined {
    const me = this.deps.store.me;
    return me ? this.deps.store.voiceStates[me.id] : undefined;
  }

  get serverMuted(): boolean {
    return this.ownState?.serverMuted === true;
  }

  get listener(): boolean {
    return this.ownState?.listener === true;
  }

  get noScreen(): boolean {
    return this.ownState?.noScreen === true;
  }

  /** The microphone gate stays shut while muted by the user or the server, or as a listener. */
  get micShut(): boolean {
    return this.self.muted || this.serverMuted || this.listener;
  }

  step(name: string, details?: Record<string, unknown>): void {
    this.deps.log(`voice ${name}${details === undefined ? '' : ` ${JSON.stringify(details)}`}`);
  }

  isCurrent(generation: number): boolean {
    return generation === this.generation;
  }

  private loadSdk(): Promise<VoiceSdk> {
    this.sdkLoad ??= this.deps.loadSdk().then((sdk) => (this.sdk = sdk));
    this.sdkLoad.catch(() => (this.sdkLoad = null));
    return this.sdkLoad;
  }

  async join(channelId: string, rejoin = false): Promise<void> {
    if (!rejoin && this.channelId === channelId && this.status !== 'idle') return;
    if (!this.deps.store.channels[channelId]) return;
    if (!rejoin) this.rejoinTry = 0;
    // A rejoin replaces a room that may still be up (a repair); the microphone and hook stay.
    this.teardown(false, rejoin ? undefined : this.share.end());
    const generation = ++this.generation;
    // The server may have this user in a channel now: the one this page was in, or this one once
    // admitted. A join that gives up tells it so, or others would see a member who is not there.
    let serverHas = this.channelId !== null;
    this.channelId = channelId;
    this.away.start();
    this.status = rejoin ? 'reconnecting' : 'connecting';
    this.error = null;
    this.listenOnly = false;
    this.cancelRejoin();
    this.step('join', { channelId, rejoin, attempt: this.rejoinTry });
    const started = this.deps.now();
    const micReady = this.openMicrophone().then(
      (pipeline) => ({ pipeline, failure: null as unknown }),
      (failure: unknown) => ({ pipeline: null, failure }),
    );
    const sdkReady = this.loadSdk();
    sdkReady.catch(() => {});
    let mediaUrl: string | null = null;
    try {
      const admission = await this.deps.post<Admission>('/voice/join', { channelId });
      serverHas = true;
      mediaUrl = admission.livekitUrl;
      if (!this.isCurrent(generation)) return;
      this.container = admission.e2ee.containerId;
      this.epoch = admission.e2ee.epoch;
      const key = await awaitKey(this, generation);
      if (!key) return;
      // The key is here; what follows is the media server's connection.
      if ((this.status as VoiceStatus) === 'waiting_key') this.status = rejoin ? 'reconnecting' : 'connecting';
      const sdk = await sdkReady;
      if (!this.isCurrent(generation)) {
        key.fill(0);
        return;
      }
      const provider = new sdk.EpochKeyProvider();
      await provider.setEpochKey(key, this.epoch);
      key.fill(0);
      if (!this.isCurrent(generation)) return;
      this.provider = provider;
      const later = this.deps.keys.latestEpoch(this.container);
      if (later > this.epoch) this.epochChanged(this.container, later);
      await this.connectRoom(sdk, provider, admission, generation);
      if (!this.isCurrent(generation)) return;
      const { pipeline, failure } = await micReady;
      if (!this.isCurrent(generation)) return;
      if (!pipeline) {
        this.listenOnly = true;
        this.deps.notice(rules.micErrorKey(failure), undefined, rules.ERROR_NOTICE_MS);
      } else {
        await this.publishMicrophone();
      }
      if (!this.isCurrent(generation)) return;
      this.connected(rejoin, started);
    } catch (error) {
      if (this.isCurrent(generation)) this.joinFailed(errorCodeOf(error), rejoin, started, serverHas, error, mediaUrl);
    }
  }

  private async connectRoom(sdk: VoiceSdk, provider: EpochKeyProvider, admission: Admission, generation: number): Promise<void> {
    const worker = sdk.e2eeWorker();
    // The room mixes in a context of the session's own, so that the session can route it.
    const output = new CallOutput(this.deps.mixContext);
    const room = new sdk.Room({
      adaptiveStream: true,
      dynacast: true,
      webAudioMix: output.webAudioMix,
      disconnectOnPageLeave: true,
      stopLocalTrackOnUnpublish: false,
      reconnectPolicy: sdk.reconnectPolicy(),
      encryption: { keyProvider: provider, worker },
    });
    this.room = room;
    this.worker = worker;
    this.output = output;
    this.guard.reset();
    wireRoom(this, room, sdk);
    this.share.wireStreams(room, sdk);
    await room.setE2EEEnabled(true);
    // The room's own flag turns on only when its encryption worker confirms, after the connect:
    // until then what was asked for counts, so that clear media is refused from the first track.
    this.encrypted = true;
    await room.connect(admission.livekitUrl, admission.token, { autoSubscribe: false });
    if (!this.isCurrent(generation)) return;
    await this.routeOutput(this.deps.settings().audio.outputDevice);
    subscribeMicrophones(this, sdk);
  }

  /** Plays the room's sound on `deviceId` ('' for the system default) and tells whether it does. */
  async routeOutput(deviceId: string): Promise<void> {
    const { room, output } = this;
    if (!room || !output) return;
    const routed = await output.route(room, deviceId);
    if (this.room !== room) return;
    this.outputRouted = routed;
    this.step('output', { chosen: deviceId !== '', routed });
  }

  private connected(rejoin: boolean, started: number): void {
    const room = this.room!;
    this.status = 'connected';
    this.rejoinTry = 0;
    this.connectedAt = this.deps.now();
    this.playbackBlocked = !room.canPlaybackAudio;
    this.step('connected', { ms: this.connectedAt - started, peers: room.remoteParticipants.size, listenOnly: this.listenOnly, playback: !this.playbackBlocked });
    if (this.playbackBlocked) this.health.armAudioUnlock();
    this.health.startWatch();
    this.sendState();
    void this.share.connected();
    void this.input.start();
    this.health.startPing();
    if (!rejoin) this.deps.play('join');
    this.scheduleTrim(rules.TRIM_AFTER_JOIN_MS);
  }

  private joinFailed(code: string, rejoin: boolean, started: number, serverHas: boolean, error?: unknown, mediaUrl?: string | null): void {
    this.step('join_failed', { code, rejoin, ms: this.deps.now() - started });
    if (rejoin && rules.RETRYABLE_CODES.has(code) && this.rejoinTry < rules.MAX_REJOINS) {
      this.teardown(false);
      this.status = 'reconnecting';
      this.scheduleRejoin(rules.rejoinDelay(this.rejoinTry));
      return;
    }
    this.teardown(true);
    this.endLocally();
    if (serverHas) this.deps.post('/voice/leave').catch(() => {});
    this.error = code;
    // Where the media SDK can tell what failed, the notice says so, naming the voice server.
    const key = rules.connectFailureKey(error) ?? rules.joinErrorKey(code, this.deps.hasText);
    const host = mediaUrl ? rules.mediaHost(mediaUrl) : null;
    this.deps.notice(key, host ? { host } : undefined, rules.ERROR_NOTICE_MS);
  }

  private endLocally(): void {
    this.channelId = null;
    this.away.stop();
    this.status = 'idle';
  }

  /** Settles once the server was told (or telling it failed); a quit waits for that. */
  leave(notify = true): Promise<void> {
    if (this.channelId === null) return Promise.resolve();
    this.generation++;
    this.cancelRejoin();
    this.teardown(true);
    this.endLocally();
    this.error = null;
    const told = notify ? this.deps.post('/voice/leave').then(() => {}, () => {}) : Promise.resolve();
    this.deps.play('leave');
    this.scheduleTrim(rules.TRIM_AFTER_LEAVE_MS);
    return told;
  }

  /** Removed from the room by the server or by a newer sign-in elsewhere. */
  removed(key: 'voice.otherDevice' | 'voice.removed'): void {
    this.generation++;
    this.cancelRejoin();
    this.teardown(true);
    this.endLocally();
    this.deps.play('leave');
    this.deps.notice(key, undefined, rules.ERROR_NOTICE_MS);
  }

  /** `shareEnded`: an end of the screen share already under way, which the room outlives. */
  teardown(full: boolean, shareEnded?: Promise<void>): void {
    // The room goes only once the stream's unpublish reached the server (or its wait ran out).
    let released = shareEnded ?? Promise.resolve();
    if (full) released = this.share.end();
    else if (!shareEnded) this.share.detach();
    this.health.stop();
    this.healing = false;
    this.healingOwn = false;
    this.playbackBlocked = false;
    this.ping = null;
    this.provider = null;
    this.container = null;
    this.encrypted = false;
    this.speaking = {};
    this.unencrypted = {};
    this.ownSpeaking = false;
    this.quality = {};
    dropAudio(this);
    const room = this.room;
    const worker = this.worker;
    const output = this.output;
    this.room = null;
    this.worker = null;
    this.output = null;
    this.outputRouted = null;
    room?.removeAllListeners();
    void released.then(async () => {
      await room?.disconnect(full).catch(() => {});
      worker?.terminate();
      output?.close();
    });
    if (!full) return;
    void this.input.stop();
    this.mic?.close();
    this.mic = null;
    this.devices.stop();
    this.pttActive = false;
  }

  /** A lost connection: "reconnecting" and a rejoin after the current delay. */
  connectionLost(): void {
    this.status = 'reconnecting';
    this.scheduleRejoin(rules.rejoinDelay(this.rejoinTry));
  }

  scheduleRejoin(delay: number): void {
    this.cancelRejoin();
    const channelId = this.channelId;
    this.rejoinTimer = setTimeout(() => {
      this.rejoinTimer = null;
      if (this.channelId !== channelId || this.status !== 'reconnecting' || channelId === null) return;
      this.rejoinTry++;
      void this.join(channelId, true);
    }, delay);
  }

  private cancelRejoin(): void {
    if (this.rejoinTimer !== null) clearTimeout(this.rejoinTimer);
    this.rejoinTimer = null;
  }

  private rejoinNow(): void {
    if (this.status === 'reconnecting') this.scheduleRejoin(0);
  }

  scheduleTrim(delay: number): void {
    if (!this.deps.inShell) return;
    if (this.trimTimer !== null) clearTimeout(this.trimTimer);
    this.trimTimer = setTimeout(() => {
      this.trimTimer = null;
      this.deps.native.memoryTrim().catch(() => {});
    }, delay);
  }

  private handle(op: string, data: unknown): void {
    const payload = (data ?? {}) as Record<string, unknown>;
    if (op === 'session_end') this.leave(false);
    else if (op === 'ready') this.rejoinNow();
    else if (op === 'voice_move' && this.channelId !== null && typeof payload.channelId === 'string') void this.join(payload.channelId);
    else if (op === 'voice_state_update' && payload.userId === this.deps.store.me?.id) this.ownStateChanged();
    else if (op === 'channel_update' && payload.id === this.channelId) this.profileChanged();
    // Deleted, hidden from me, or its space gone (kick, ban, leave): the room must not outlive it.
    if (this.channelId !== null && !this.deps.store.channels[this.channelId]) void this.leave();
  }

  private ownStateChanged(): void {
    // The server forbids screens now: the stream ends without a sound.
    if (this.noScreen && this.share.own) this.share.stop(true);
    this.mic?.setMuted(this.micShut);
    if (!this.serverMuted && !this.listener) void this.publishMicrophone();
  }

  private profileChanged(): void {
    const room = this.room;
    const track = this.mic?.track;
    if (!room || !track || !this.sdk) return;
    if (audioQuality(this.deps.store.channels[this.channelId!] as ChannelLike) === this.micAudio) return;
    if (!room.localParticipant.getTrackPublication(this.sdk.Track.Source.Microphone)) return;
    room.localParticipant
      .unpublishTrack(track, false)
      .then(() => this.publishMicrophone())
      .catch((error: unknown) => console.warn('voice: republish mic failed', error));
  }

  private micOptions(): MicOptions {
    const a = this.deps.settings().audio;
    return { inputDevice: a.inputDevice, echoCancellation: a.echoCancellation, autoGainControl: a.autoGainControl, noise: a.noise, inputVolume: a.inputVolume, mode: a.mode, vadAuto: a.vadAuto, vadThreshold: a.vadThreshold };
  }

  private async openMicrophone(): Promise<MicPipeline> {
    if (this.mic && this.mic.track?.readyState !== 'ended') return this.mic;
    if (this.mic) {
      this.step('mic_dead');
      this.mic.close();
      this.mic = null;
    }
    const pipeline = await this.deps.openMic(this.micOptions());
    pipeline.setMuted(this.micShut);
    pipeline.onSpeaking = (speaking) => {
      this.ownSpeaking = speaking && !this.deps.doc.hidden;
      if (speaking) this.away.active();
      refreshSpeaking(this);
    };
    pipeline.onDeviceLost = () => this.deps.notice('voice.micLost', undefined, rules.DEVICE_NOTICE_MS);
    this.mic = pipeline;
    this.devices.start();
    return pipeline;
  }

  async publishMicrophone(): Promise<void> {
    const { room, mic, sdk } = this;
    if (!room || !mic || !sdk) return;
    const local = room.localParticipant;
    if (!rules.mayPublishMicrophone(local.permissions)) return;
    if (local.getTrackPublication(sdk.Track.Source.Microphone)) return;
    const profile = audioQuality(this.deps.store.channels[this.channelId ?? ''] as ChannelLike);
    this.micAudio = profile;
    await local.publishTrack(mic.track, { ...rules.micPublishOptions(profile, sdk.AudioPresets), source: sdk.Track.Source.Microphone });
  }

  /** Serialised: each epoch change waits for the one before. */
  epochChanged(containerId: string, epoch: number): void {
    this.epochChain = this.epochChain.then(() => applyEpoch(this, containerId, epoch)).catch(() => {});
  }

  toggleMute(): void {
    const undeafened = toggleMuteOf(this.self);
    this.selfChanged();
    this.deps.play(undeafened ? 'undeafen' : this.self.muted ? 'mute' : 'unmute');
  }

  toggleDeafen(): void {
    toggleDeafenOf(this.self);
    this.selfChanged();
    this.deps.play(this.self.deafened ? 'deafen' : 'undeafen');
  }

  private selfChanged(): void {
    this.mic?.setMuted(this.micShut);
    applyVolumes(this);
    this.sendState();
  }

  userVolume(userId: string): number {
    return this.deps.settings().userVolumes[userId] ?? 100;
  }

  setUserVolume(userId: string, value: number): void {
    const volume = rules.clampVolume(value);
    const volumes = this.deps.settings().userVolumes;
    if (volume === 100) delete volumes[userId];
    else volumes[userId] = volume;
    this.deps.saveSettings();
    applyVolumes(this);
  }

  /** Volumes or local mutes changed in the settings: the playing tracks follow. */
  volumesChanged(): void {
    applyVolumes(this);
  }

  isLocallyMuted(userId: string): boolean {
    return this.deps.settings().localMutes[userId] === true;
  }

  toggleLocalMute(userId: string): void {
    const mutes = this.deps.settings().localMutes;
    if (mutes[userId]) delete mutes[userId];
    else mutes[userId] = true;
    this.deps.saveSettings();
    applyVolumes(this);
  }

  async moderate(userId: string, action: string, targetChannelId?: string): Promise<void> {
    const channelId = this.deps.store.voiceStates[userId]?.channelId;
    if (!channelId) return;
    await this.deps.post(`/voice/${channelId}/moderate`, { userId, action, targetChannelId });
  }

  async applyAudioPrefs(): Promise<void> {
    try {
      await this.mic?.update(this.micOptions());
    } catch (error) {
      this.deps.notice(rules.micErrorKey(error), undefined, rules.ERROR_NOTICE_MS);
    }
    if (!this.room) return;
    void this.routeOutput(this.deps.settings().audio.outputDevice);
    applyVolumes(this);
    void this.input.start();
  }

  /** Records a shortcut through the hook; the call's bindings wait until `restartInput`. */
  recordInput(): Promise<void> {
    return this.input.record();
  }

  restartInput(): Promise<void> {
    this.input.recorded();
    return this.channelId !== null ? this.input.start() : this.input.stop();
  }

  resumeAudio(): Promise<void> {
    return this.health.resumeAudio();
  }

  sendState(): void {
    if (this.channelId === null) return;
    const share = this.share;
    // My own row under the channel shows what I sent, whether or not the server echoes it back.
    const own = this.ownState;
    if (own) Object.assign(own, { muted: this.self.muted, deafened: this.self.deafened });
    this.deps.store.send('voice_state_set', {
      muted: this.self.muted,
      deafened: this.self.deafened,
      streaming: share.own !== null,
      watching: share.watchingRemote,
      stream: share.own ? share.info : null,
    });
  }
}
