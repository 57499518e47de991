// The own live stream: the picked source, its publication with the presets, the start-bitrate
// hint, the quality watch and the encoder probe, the switch of source in place, the stream's
// sound, and what a rejoin, a leave and the server's refusal do to it. The watching side is the
// base class; the voice session owns one instance.
import type { LocalTrackPublication, Room } from 'livekit-client';
import type { StreamEncoder } from '../core/settings-check';
import { QualityRamp } from './quality-ramp';
import { publisherConnection } from './sdk-internals';
import type { CaptureResult } from './share-capture';
import { chooseCodec, sendableVideoCodecs } from './share-codecs';
import { captureConstraints, contentHint, degradationPreference, mainBitrate, publishHint, rewriteEncodings, type StreamSettings } from './share-presets';
import { describeWindow, sourceOf, trackSurface, type ShareSource, type Surface } from './share-source';
import { encoderRecord, mainVideoRecord, qualityReport, rampSample, type QualityReport } from './share-stats';
import { rewriteAnswers } from './start-bitrate';
import type { StreamAudioSource } from './stream-audio';
import type { LiveStream, SoundState, StreamSound, StreamSoundDeps } from './stream-sound';
import { viewersOf } from './stream-viewing';
import { StreamWatching, type ShareHost, type Tile, type WatchEnv } from './stream-watch.svelte';
import type { Cue } from './sounds';

export interface OwnStream {
  surface: Surface;
  label: string;
  audio: SoundState | null;
  silent: boolean;
  cfg: StreamSettings;
}

export interface ShareEnv extends WatchEnv {
  capture: (settings: StreamSettings) => Promise<CaptureResult>;
  /** The shell's `capture_window_info` for a capture label. */
  windowInfo: (label: string) => Promise<unknown>;
  /** The native capture and its ending event; the SDK's own when absent. */
  sound?: Pick<StreamSoundDeps, 'create' | 'listenEnded'>;
  play: (cue: Cue) => void;
  notice: (key: string) => void;
}

export const QUALITY_EVERY_MS = 1500;
export const PROBE_AFTER_MS = 5000;
export const END_WAIT_MS = 1500;

export class ScreenShare extends StreamWatching {
  own = $state.raw<OwnStream | null>(null);
  pending = $state.raw<ShareSource | null>(null);
  current = $state.raw<ShareSource | null>(null);
  busy = $state(false);
  dialog = $state(false);
  info = $state.raw<QualityReport | null>(null);

  private video: MediaStreamTrack | null = null;
  private publication: LocalTrackPublication | null = null;
  private audioPublication: LocalTrackPublication | null = null;
  // The same object for as long as the stream is live: the sound checks it after each await.
  private live: LiveStream | null = null;
  private sound: StreamSound | null = null;
  private ramp: QualityRamp | null = null;
  private qualityTimer: ReturnType<typeof setInterval> | null = null;
  private probeTimer: ReturnType<typeof setTimeout> | null = null;
  private hint: number | null = null;
  private publishes = 0;
  private readonly videoEnded = () => this.stop();
  private readonly pendingEnded = () => this.cancelPending();

  constructor(
    host: ShareHost,
    protected override readonly env: ShareEnv,
  ) {
    super(host, env);
  }

  protected override ownTile(): Tile | null {
    return this.own ? ((this.publication?.track as unknown as Tile | undefined) ?? null) : null;
  }

  /** The user ids in my channel that watch my stream, while live. */
  get viewers(): string[] {
    const me = this.me;
    if (!this.own || !me || !this.host.channelId) return [];
    return viewersOf(Object.values(this.env.store.voiceStates), me, this.host.channelId);
  }

  /** The share button: the dialog, and the picker at once when there is nothing to show in it. */
  share(): void {
    this.dialog = true;
    if (!this.own && !this.pending) void this.pick();
  }

  async pick(): Promise<boolean> {
    if (this.busy || this.host.status !== 'connected') return false;
    this.busy = true;
    try {
      const result = await this.env.capture({ ...(this.own?.cfg ?? this.env.settings().stream) });
      if ('failed' in result) {
        this.env.notice('stream.captureFailed');
        return false;
      }
      if (!('track' in result)) return false;
      const source = sourceOf(result.track);
      this.env.settings().stream.surface = source.surface;
      this.env.saveSettings();
      if (this.own) {
        if (!this.host.room || !this.publication) {
          source.track.stop();
          return false;
        }
        await this.switchTo(source);
      } else {
        this.cancelPending();
        this.pending = source;
        source.track.addEventListener('ended', this.pendingEnded);
      }
      void this.describe(source.track);
      return true;
    } catch (error) {
      console.warn('screen share', error);
      this.env.notice('stream.failed');
      return false;
    } finally {
      this.busy = false;
    }
  }

  cancelPending(): void {
    const source = this.pending;
    if (!source) return;
    this.pending = null;
    source.track.removeEventListener('ended', this.pendingEnded);
    source.track.stop();
  }

  /** The window's title and application, from the shell; windows only. */
  private async describe(track: MediaStreamTrack): Promise<void> {
    if (!this.env.inShell || trackSurface(track) !== 'window') return;
    const named = describeWindow(await this.env.windowInfo(track.label).catch(() => null));
    if (!named) return;
    if (this.pending?.track === track) this.pending = { ...this.pending, ...named };
    if (this.current?.track === track) this.current = { ...this.current, ...named };
  }

  async goLive(cfg: StreamSettings): Promise<boolean> {
    const source = this.pending;
    const room = this.host.room;
    if (!source || !room || this.host.status !== 'connected' || this.busy || this.own) return false;
    this.pending = null;
    source.track.removeEventListener('ended', this.pendingEnded);
    this.busy = true;
    let published = false;
    try {
      const stored: StreamSettings = { ...cfg, surface: source.surface };
      this.store(stored);
      await source.track.applyConstraints(captureConstraints(stored)).catch(() => {});
      source.track.contentHint = contentHint(stored.content, stored.fps);
      this.video = source.track;
      source.track.addEventListener('ended', this.videoEnded);
      this.current = source;
      this.live = { surface: source.surface, label: source.label };
      this.own = { surface: source.surface, label: source.label, audio: null, silent: false, cfg: stored };
      await this.publishVideo(room);
      published = true;
      if (stored.audio && this.env.inShell) void this.soundOf()?.start(this.defaultSound());
      this.host.sendState();
      this.env.play('streamStart');
      return true;
    } catch (error) {
      console.warn('screen share', error);
      this.env.notice('stream.failed');
      if (!published) this.stop(true);
      return false;
    } finally {
      this.busy = false;
    }
  }

  private store(cfg: StreamSettings): void {
    this.env.settings().stream = { ...cfg };
    this.env.saveSettings();
  }

  private defaultSound(): StreamAudioSource {
    const live = this.live!;
    return live.surface === 'window' ? { kind: 'window', label: live.label } : { kind: 'screen' };
  }

  private async publishVideo(room: Room): Promise<void> {
    const sdk = this.host.sdk!;
    const cfg = this.own!.cfg;
    this.hint = publishHint(cfg.resolution, cfg.fps, this.publishes++);
    const connection = publisherConnection(room);
    if (connection) rewriteAnswers(connection, () => this.hint);
    const codec = chooseCodec(this.env.settings().streamCodec, sendableVideoCodecs());
    const publication = await room.localParticipant.publishTrack(this.video!, sdk.videoPublishOptions(cfg, codec));
    if (this.host.room !== room || !this.own) {
      await room.localParticipant.unpublishTrack(publication.track!, false).catch(() => {});
      return;
    }
    this.publication = publication;
    this.host.step('share_published', { codec, resolution: cfg.resolution, fps: cfg.fps, hint: this.hint, rewrite: connection !== null });
    const me = this.me;
    if (me && this.isWatching(me) && publication.track) this.tiles[me] = publication.track as unknown as Tile;
    this.scheduleProbe();
    this.startQualityWatch();
  }

  /** "Apply" in the dialog: the new settings on the running stream. */
  async update(cfg: StreamSettings): Promise<void> {
    if (!this.own) return;
    await this.applyLive({ ...cfg, surface: this.own.surface });
    if (!this.env.inShell || !this.own) return;
    const sound = this.soundOf();
    if (this.own.cfg.audio && !sound?.running) void sound?.start(this.defaultSound());
    else if (!this.own.cfg.audio && sound?.running) void sound.stop();
  }

  private async applyLive(cfg: StreamSettings): Promise<void> {
    this.store(cfg);
    const video = this.video;
    const track = this.publication?.track;
    if (video) {
      await video.applyConstraints(captureConstraints(cfg)).catch(() => {});
      video.contentHint = contentHint(cfg.content, cfg.fps);
    }
    if (track && 'setDegradationPreference' in track) {
      await (track as { setDegradationPreference(p: RTCDegradationPreference): Promise<void> })
        .setDegradationPreference(degradationPreference(contentHint(cfg.content, cfg.fps)))
        .catch(() => {});
    }
    const sender = track?.sender;
    if (sender) {
      try {
        const parameters = sender.getParameters();
        const size = video?.getSettings() ?? {};
        parameters.encodings = rewriteEncodings(parameters.encodings ?? [], cfg, size);
        await sender.setParameters(parameters);
      } catch (error) {
        console.warn('encoding', error);
      }
    }
    if (!this.own) return;
    this.own = { ...this.own, cfg };
    this.ramp?.restart(this.env.now());
    void this.checkQuality();
  }

  /** A new source while live: the publication stays, viewers keep watching. */
  private async switchTo(source: ShareSource): Promise<void> {
    const track = this.publication!.track!;
    await track.replaceTrack(source.track, true);
    const old = this.video;
    old?.removeEventListener('ended', this.videoEnded);
    old?.stop();
    this.video = source.track;
    source.track.addEventListener('ended', this.videoEnded);
    if (this.live) Object.assign(this.live, { surface: source.surface, label: source.label });
    this.own = { ...this.own!, surface: source.surface, label: source.label, silent: false };
    this.current = source;
    await this.applyLive({ ...this.own.cfg, surface: source.surface });
    if (!this.env.inShell || !this.own) return;
    if (this.own.cfg.audio) void this.soundOf()?.start(this.defaultSound());
    else void this.sound?.stop();
  }

  /** The sound menu's choice: "default", "system" or a process id. */
  pickAudio(choice: 'default' | 'system' | number): Promise<void> {
    if (!this.env.inShell || !this.own) return Promise.resolve();
    return this.soundOf()?.pick(choice) ?? Promise.resolve();
  }

  private soundOf(): StreamSound | null {
    const sdk = this.host.sdk;
    if (!sdk) return null;
    this.sound ??= new sdk.StreamSound({
      ...(this.env.sound ?? sdk.nativeSoundDeps),
      live: () => this.live,
      room: () => this.host.room,
      publish: (track) => this.publishAudio(track),
      unpublish: () => this.unpublishAudio(),
      setSound: (audio) => {
        if (this.own) this.own = { ...this.own, audio };
      },
      setSilent: (silent) => {
        if (this.own && this.own.silent !== silent) this.own = { ...this.own, silent };
      },
      isSilent: () => this.own?.silent === true,
      notice: (key) => this.env.notice(key),
      warn: (what, error) => console.warn(what, error),
      now: this.env.now,
    });
    return this.sound;
  }

  private async publishAudio(track: MediaStreamTrack): Promise<void> {
    const room = this.host.room;
    const existing = this.audioPublication?.track;
    if (existing) {
      await existing.replaceTrack(track, true);
      return;
    }
    if (!room || !this.host.sdk) throw new Error('no room');
    this.audioPublication = await room.localParticipant.publishTrack(track, this.host.sdk.streamAudioPublishOptions());
  }

  private async unpublishAudio(): Promise<void> {
    const track = this.audioPublication?.track;
    this.audioPublication = null;
    if (track) await this.host.room?.localParticipant.unpublishTrack(track, false);
  }

  private startQualityWatch(): void {
    this.stopQualityWatch();
    this.ramp = new QualityRamp(this.env.now());
    this.qualityTimer = setInterval(() => void this.checkQuality(), QUALITY_EVERY_MS);
  }

  // Restarting the watch (a publish, new settings) leaves a scheduled encoder probe alone.
  private stopQualityWatch(): void {
    if (this.qualityTimer !== null) clearInterval(this.qualityTimer);
    this.qualityTimer = null;
  }

  private stopProbe(): void {
    if (this.probeTimer !== null) clearTimeout(this.probeTimer);
    this.probeTimer = null;
  }

  private async checkQuality(): Promise<void> {
    const track = this.publication?.track;
    const own = this.own;
    const ramp = this.ramp;
    if (!track || !own || !ramp) return;
    const stats = await track.getRTCStatsReport().catch(() => undefined);
    if (!stats || this.own?.cfg !== own.cfg) return;
    const record = mainVideoRecord(stats as never);
    const ramping = ramp.update(rampSample(record, mainBitrate(own.cfg.resolution, own.cfg.fps), this.env.now()));
    const report = qualityReport(this.video?.getSettings().height, record, own.cfg.fps, ramping, this.info);
    if (!report) return;
    this.info = report;
    this.host.sendState();
  }

  private scheduleProbe(): void {
    if (this.probeTimer !== null) clearTimeout(this.probeTimer);
    this.probeTimer = setTimeout(() => {
      this.probeTimer = null;
      void this.publication?.track
        ?.getRTCStatsReport()
        .then((stats) => stats && this.probed(encoderRecord(stats as never, this.env.now())))
        .catch(() => {});
    }, PROBE_AFTER_MS);
  }

  private probed(record: StreamEncoder | null): void {
    if (!record) return;
    this.env.settings().streamEncoder = record;
    this.env.saveSettings();
  }

  /** Ends the own stream; quiet for the server's refusal and failed starts. */
  stop(quiet = false): void {
    if (!this.own && !this.video) return;
    this.own = null;
    this.current = null;
    this.info = null;
    this.live = null;
    void this.sound?.stop();
    this.hint = null;
    this.stopQualityWatch();
    this.stopProbe();
    this.ramp = null;
    const video = this.video;
    const track = this.publication?.track;
    this.video = null;
    this.publication = null;
    video?.removeEventListener('ended', this.videoEnded);
    this.host.room?.localParticipant.unpublishTrack(track ?? video!, true).catch(() => {});
    video?.stop();
    const me = this.me;
    if (me && this.isWatching(me)) this.unwatch(me);
    this.host.sendState();
    if (!quiet) this.env.play('streamStop');
  }

  /** After every (re)connect: the watched streams again, and the own stream published anew. */
  async connected(): Promise<void> {
    this.resubscribe();
    const room = this.host.room;
    if (!room || !this.own || !this.video || this.publication) return;
    try {
      await this.publishVideo(room);
      await this.sound?.republish();
      this.host.sendState();
    } catch (error) {
      console.warn('republish stream', error);
      this.stop(true);
      this.env.notice('stream.failed');
    }
  }

  /** A partial teardown before a rejoin: the room's objects go, the tracks stay. */
  detach(): void {
    this.stopQualityWatch();
    this.stopProbe();
    this.publication = null;
    this.audioPublication = null;
    this.dropTiles();
  }

  /**
   * A leave or channel change: everything of the stream and of watching ends. Settles once the
   * server took the publications down (at most END_WAIT_MS): the room must stay up until then.
   */
  end(): Promise<void> {
    const wasLive = this.own !== null;
    const room = this.host.room;
    const tracks = [this.publication?.track, this.audioPublication?.track].filter((t) => t !== undefined);
    let unpublished = Promise.resolve();
    if (room && tracks.length > 0) {
      const all = Promise.all(tracks.map((t) => room.localParticipant.unpublishTrack(t, false).catch(() => {})));
      unpublished = Promise.race([all.then(() => {}), new Promise<void>((r) => setTimeout(r, END_WAIT_MS))]);
    }
    this.own = null;
    this.current = null;
    this.info = null;
    this.live = null;
    this.cancelPending();
    this.dialog = false;
    void this.sound?.stop();
    this.hint = null;
    this.stopQualityWatch();
    this.stopProbe();
    this.ramp = null;
    this.video?.removeEventListener('ended', this.videoEnded);
    this.video?.stop();
    this.video = null;
    this.publication = null;
    this.audioPublication = null;
    this.forgetWatching();
    if (wasLive) this.env.play('streamStop');
    return unpublished;
  }
}
