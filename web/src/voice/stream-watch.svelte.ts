// The watching side of the screen share: which streams the user watches, their tiles, the view's
// modes, the stream volumes and the wait for a sharer who dropped out. Streams are subscribed only
// while watched; the server learns whom the user watches through the voice state.
import type { RemoteParticipant, RemoteTrack, RemoteTrackPublication, Room, TrackPublication } from 'livekit-client';
import type { Settings } from '../core/settings-check';
import type { VoiceState } from '../core/store-types';
import type { EncryptionGuard } from './encryption-guard';
import * as viewing from './stream-viewing';
import type { VoiceSdk, VoiceStatus } from './voice-session.svelte';

/** What a tile shows: the SDK's video track, local (the own preview) or remote. */
export interface Tile {
  readonly mediaStreamTrack: MediaStreamTrack;
  attach(element: HTMLMediaElement): HTMLMediaElement;
  detach(element: HTMLMediaElement): unknown;
}

/** The voice session as the screen share sees it. */
export interface ShareHost {
  readonly room: Room | null;
  readonly sdk: VoiceSdk | null;
  readonly status: VoiceStatus;
  readonly channelId: string | null;
  readonly encrypted: boolean;
  readonly guard: Pick<EncryptionGuard, 'allows'>;
  sendState(): void;
  /** Logs a step of the connection ("voice " + name + details). */
  step(name: string, details?: Record<string, unknown>): void;
  join(channelId: string): Promise<void>;
  volumesChanged(): void;
}

export interface WatchEnv {
  store: { me: { id: string } | null; voiceStates: Record<string, VoiceState> };
  settings: () => Settings;
  saveSettings: () => void;
  inShell: boolean;
  /** The window's full-screen state (desktop shell). */
  setWindowFullscreen: (on: boolean) => Promise<unknown>;
  now: () => number;
}

const SCREEN = 'screen_share';

export class StreamWatching {
  watching = $state<string[]>([]);
  tiles = $state<Record<string, Tile>>({});
  view = $state(false);
  focus = $state<string | null>(null);
  theater = $state(false);
  fullscreen = $state(false);
  private readonly returns = new Map<string, { wait: viewing.ReturnWait; timer: ReturnType<typeof setInterval> }>();

  constructor(
    protected readonly host: ShareHost,
    protected readonly env: WatchEnv,
  ) {}

  protected get me(): string | null {
    return this.env.store.me?.id ?? null;
  }

  get watchingRemote(): string[] {
    return viewing.watchingRemote(this.watching, this.me);
  }

  isWatching(userId: string): boolean {
    return this.watching.includes(userId);
  }

  /** The own preview's tile, while live; the sharing side fills it in. */
  protected ownTile(): Tile | null {
    return null;
  }

  async watch(userId: string): Promise<void> {
    if (userId === this.me) {
      const tile = this.ownTile();
      if (!tile || userId === null) return;
      viewing.addWatched(this, userId);
      this.tiles[userId] = tile;
      return;
    }
    const state = this.env.store.voiceStates[userId];
    const channelId = state?.channelId;
    if (!channelId || state.streaming !== true) return;
    if (channelId !== this.host.channelId || this.host.status !== 'connected') {
      await this.host.join(channelId);
      if (this.host.channelId !== channelId || this.host.status !== 'connected') return;
    }
    viewing.addWatched(this, userId);
    this.subscribe(userId, true);
    this.host.sendState();
  }

  unwatch(userId: string): void {
    this.endReturn(userId);
    const wasFull = this.fullscreen;
    const removed = viewing.removeWatched(this, userId);
    // The last stream closes the view, and a full-screen view takes the window's full screen along.
    if (wasFull && !this.fullscreen) this.windowFullscreen(false);
    if (!removed || userId === this.me) return;
    this.subscribe(userId, false);
    this.host.sendState();
  }

  /** The entry points' one action: open the view on a watched stream, else start watching it. */
  watchOrOpen(userId: string): void {
    if (this.isWatching(userId)) this.open(userId);
    else void this.watch(userId);
  }

  open(userId?: string): void {
    if (this.watching.length === 0) return;
    this.view = true;
    if (userId !== undefined && this.isWatching(userId)) this.focus = userId;
  }

  close(): void {
    const wasFull = this.fullscreen;
    viewing.closeView(this);
    if (wasFull) this.windowFullscreen(false);
  }

  setTheater(on: boolean): void {
    const wasFull = this.fullscreen;
    viewing.setTheater(this, on);
    if (wasFull && !this.fullscreen) this.windowFullscreen(false);
  }

  setFullscreen(on: boolean): void {
    viewing.setFullscreen(this, on);
    this.windowFullscreen(on);
  }

  /** F11 and Escape while the view is shown; true when the key was used. */
  viewKey(key: string): boolean {
    const wasFull = this.fullscreen;
    if (!viewing.viewKey(this, key)) return false;
    if (wasFull !== this.fullscreen) this.windowFullscreen(this.fullscreen);
    return true;
  }

  private windowFullscreen(on: boolean): void {
    if (this.env.inShell) this.env.setWindowFullscreen(on).catch(() => {});
  }

  streamVolume(userId: string): number {
    return viewing.streamVolume(this.env.settings().streamVolumes, userId);
  }

  setStreamVolume(userId: string, value: number): void {
    viewing.setStreamVolume(this.env.settings().streamVolumes, userId, value);
    this.env.saveSettings();
    this.host.volumesChanged();
  }

  protected subscribe(userId: string, on: boolean): void {
    const participant = this.host.room?.remoteParticipants.get(userId);
    for (const publication of participant?.trackPublications.values() ?? []) {
      if (viewing.isStreamSource(publication.source)) publication.setSubscribed(on);
    }
  }

  /** After every (re)join: the watched streams are subscribed in the new room. */
  protected resubscribe(): void {
    for (const id of this.watchingRemote) this.subscribe(id, true);
  }

  /** The room's events that concern streams; wired at every join. */
  wireStreams(room: Room, sdk: VoiceSdk): void {
    const E = sdk.RoomEvent;
    const mine = () => this.host.room === room;
    room
      .on(E.TrackPublished, (publication: RemoteTrackPublication, participant: RemoteParticipant) => {
        if (mine() && viewing.isStreamSource(publication.source) && this.isWatching(participant.identity)) publication.setSubscribed(true);
      })
      .on(E.TrackSubscribed, (track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant) => {
        if (mine()) this.subscribed(track, publication, participant);
      })
      .on(E.TrackUnsubscribed, (track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant) => {
        if (mine() && publication.source === SCREEN && this.tiles[participant.identity] === (track as unknown as Tile)) delete this.tiles[participant.identity];
      })
      .on(E.TrackUnpublished, (publication: RemoteTrackPublication, participant: RemoteParticipant) => {
        if (!mine() || publication.source !== SCREEN) return;
        if (room.remoteParticipants.has(participant.identity)) this.unwatch(participant.identity);
        else this.startReturn(participant.identity);
      })
      .on(E.ParticipantDisconnected, (participant: RemoteParticipant) => {
        if (mine()) this.startReturn(participant.identity);
      })
      .on(E.ParticipantConnected, (participant: RemoteParticipant) => {
        if (mine() && this.isWatching(participant.identity)) this.subscribe(participant.identity, true);
      });
  }

  private subscribed(track: RemoteTrack, publication: TrackPublication, participant: RemoteParticipant): void {
    const id = participant.identity;
    if (publication.source !== SCREEN || track.kind !== 'video' || !this.isWatching(id)) return;
    if (!this.host.guard.allows(this.host.encrypted, id, publication as RemoteTrackPublication)) return;
    this.tiles[id] = track as unknown as Tile;
    if (this.returns.has(id)) {
      this.endReturn(id);
      this.host.sendState();
    }
  }

  private streamingHere(userId: string): boolean {
    const state = this.env.store.voiceStates[userId];
    return state?.channelId === this.host.channelId && state?.streaming === true;
  }

  /** A watched sharer dropped out: keep the stream a while, it may come back after a rejoin. */
  protected startReturn(userId: string): void {
    if (!this.isWatching(userId) || this.returns.has(userId)) return;
    delete this.tiles[userId];
    const wait = viewing.startReturnWait(this.env.now());
    const timer = setInterval(() => {
      const outcome = viewing.checkReturn(wait, this.env.now(), this.tiles[userId] !== undefined, this.streamingHere(userId));
      if (outcome === 'back') this.endReturn(userId);
      else if (outcome === 'gone') this.unwatch(userId);
    }, viewing.RETURN_CHECK_MS);
    this.returns.set(userId, { wait, timer });
  }

  private endReturn(userId: string): void {
    const running = this.returns.get(userId);
    if (!running) return;
    clearInterval(running.timer);
    this.returns.delete(userId);
  }

  /** A leave or channel change: nothing is watched any more. */
  protected forgetWatching(): void {
    for (const id of [...this.returns.keys()]) this.endReturn(id);
    this.watching = [];
    this.tiles = {};
    this.focus = null;
    this.close();
  }

  /** A partial teardown: the tiles go with the room; the watched list stays for the rejoin. */
  protected dropTiles(): void {
    this.tiles = {};
  }
}
