// The sound of the own live stream: which source plays, its publication next to the video, the
// capture's end and the silence watch. The screen share owns one and tells it the live stream and
// the room; starts and stops run one after the other, so only one native capture ever runs.
import { listen } from '../core/bridge';
import { defaultAudioSource, StreamAudio, type StreamAudioSource } from './stream-audio';
import type { StreamRingReport } from './stream-ring';

export type SoundKind = 'pick' | 'app' | 'system';

export interface SoundState {
  kind: SoundKind;
  processName: string | null;
}

export interface LiveStream {
  surface: 'monitor' | 'window';
  label: string;
}

export type SoundNotice = 'stream.audioOwnWindow' | 'stream.audioFailed' | 'stream.audioEnded';

/** What `StreamAudio` offers; the tests hand in their own. */
export interface RunningAudio {
  readonly track: MediaStreamTrack;
  readonly processName: string | null;
  onStats: (report: StreamRingReport) => void;
  stop(): Promise<void>;
  dispose(): void;
}

export interface StreamSoundDeps {
  /** The live stream (the same object for as long as it is live), or null. */
  live: () => LiveStream | null;
  room: () => unknown;
  create: (source: StreamAudioSource) => Promise<RunningAudio>;
  listenEnded: (handler: (error: string | null) => void) => Promise<() => void>;
  /** Publishes the track, or replaces the track of the existing stream-audio publication. */
  publish: (track: MediaStreamTrack) => Promise<void>;
  /** Unpublishes the stream-audio track without stopping it. */
  unpublish: () => Promise<void>;
  setSound: (sound: SoundState | null) => void;
  setSilent: (silent: boolean) => void;
  isSilent: () => boolean;
  notice: (key: SoundNotice, kind: 'info' | 'error') => void;
  warn: (what: string, error: unknown) => void;
  now: () => number;
}

/** The shell's side of the deps: the real capture and its ending event. */
export const nativeSoundDeps: Pick<StreamSoundDeps, 'create' | 'listenEnded'> = {
  create: (source) => StreamAudio.create(source),
  listenEnded: (handler) => listen<string | null>('stream-audio-ended', handler),
};

export const SILENCE_PEAK = 0.002;
export const SILENCE_AFTER_MS = 6000;
export const SILENCE_CHECK_MS = 2000;

const KIND_OF: Record<StreamAudioSource['kind'], SoundKind> = { pid: 'pick', window: 'app', screen: 'system' };

export class StreamSound {
  private audio: RunningAudio | null = null;
  private queue: Promise<void> = Promise.resolve();
  private listener: { unlisten: Promise<() => void> } | null = null;
  private silenceTimer: ReturnType<typeof setInterval> | null = null;
  private lastLoud = 0;

  constructor(private readonly deps: StreamSoundDeps) {}

  get running(): boolean {
    return this.audio !== null;
  }

  /** Starts (or replaces) the stream's sound with this source. */
  start(source: StreamAudioSource): Promise<void> {
    return this.serial(() => this.run(source));
  }

  /** "default", "system" or a process id; only while live. */
  pick(choice: 'default' | 'system' | number): Promise<void> {
    const live = this.deps.live();
    if (!live) return Promise.resolve();
    if (choice === 'default') return this.start(defaultAudioSource(live.surface, live.label));
    return this.start(choice === 'system' ? { kind: 'screen' } : { kind: 'pid', pid: choice });
  }

  stop(): Promise<void> {
    return this.serial(() => this.halt());
  }

  /** After a rejoin: the running sound's track published again in the new room. */
  republish(): Promise<void> {
    return this.serial(async () => {
      if (this.audio) await this.deps.publish(this.audio.track);
    });
  }

  private serial(step: () => Promise<void>): Promise<void> {
    const next = this.queue.then(step, step);
    this.queue = next.catch(() => {});
    return next;
  }

  private async run(source: StreamAudioSource): Promise<void> {
    const live = this.deps.live();
    const room = this.deps.room();
    if (!live) return;
    // The native side ends a running capture itself when a new one starts, without an ending; but a
    // new start that fails is reported as an ending as well. The old listener would take that for
    // the end of the old capture, so it goes before the start.
    this.stopListening();
    let audio: RunningAudio;
    try {
      audio = await this.deps.create(source);
    } catch (error) {
      await this.failed(error);
      return;
    }
    if (this.deps.live() !== live || this.deps.room() !== room) {
      await audio.stop();
      return;
    }
    try {
      await this.deps.publish(audio.track);
    } catch (error) {
      await audio.stop();
      await this.failed(error);
      return;
    }
    const previous = this.audio;
    this.audio = audio;
    previous?.dispose();
    this.deps.setSound({ kind: KIND_OF[source.kind], processName: audio.processName });
    this.deps.setSilent(false);
    this.watchSilence(audio, source.kind === 'window');
    this.listen(audio);
  }

  private async failed(error: unknown): Promise<void> {
    this.deps.warn('stream audio', error);
    await this.halt();
    this.deps.notice(String(error) === 'own_window' ? 'stream.audioOwnWindow' : 'stream.audioFailed', 'error');
  }

  private async halt(): Promise<void> {
    this.stopSilenceWatch();
    this.stopListening();
    await this.deps.unpublish().catch(() => {});
    const audio = this.audio;
    this.audio = null;
    await audio?.stop();
    this.deps.setSound(null);
    this.deps.setSilent(false);
  }

  private listen(audio: RunningAudio): void {
    if (this.listener) return;
    const listener = {
      unlisten: this.deps.listenEnded(() => {
        if (this.listener !== listener || this.audio !== audio) return;
        this.serial(async () => {
          if (this.audio !== audio) return;
          await this.halt();
          if (this.deps.live()) this.deps.notice('stream.audioEnded', 'info');
        });
      }),
    };
    this.listener = listener;
  }

  private stopListening(): void {
    const listener = this.listener;
    this.listener = null;
    listener?.unlisten.then((unlisten) => unlisten()).catch(() => {});
  }

  private watchSilence(audio: RunningAudio, window: boolean): void {
    this.stopSilenceWatch();
    this.lastLoud = this.deps.now();
    audio.onStats = (report) => {
      if (report.peak <= SILENCE_PEAK) return;
      this.lastLoud = this.deps.now();
      if (this.deps.isSilent()) this.deps.setSilent(false);
    };
    if (!window) return;
    this.silenceTimer = setInterval(() => {
      if (!this.deps.live() || this.deps.isSilent()) return;
      if (this.deps.now() - this.lastLoud > SILENCE_AFTER_MS) this.deps.setSilent(true);
    }, SILENCE_CHECK_MS);
  }

  private stopSilenceWatch(): void {
    if (this.silenceTimer) clearInterval(this.silenceTimer);
    this.silenceTimer = null;
  }
}
