// What the voice panel reads from and asks of the voice session. The session puts itself here
// when it starts; until then there is no connection to show.
import type { OwnStream } from './screen-share.svelte';
import type { StreamSettings } from './share-presets';
import type { ShareSource } from './share-source';
import type { Tile } from './stream-watch.svelte';
import type { VoiceStatus } from './voice-session.svelte';

/** What the share dialog reads and asks of the screen share. */
export interface DialogShare {
  dialog: boolean;
  readonly own: OwnStream | null;
  readonly pending: ShareSource | null;
  readonly current: ShareSource | null;
  readonly busy: boolean;
  pick(): Promise<boolean>;
  goLive(cfg: StreamSettings): Promise<boolean>;
  update(cfg: StreamSettings): Promise<void>;
  cancelPending(): void;
}

/** The screen share as the voice panel sees it. */
export interface PanelShare extends DialogShare {
  readonly viewers: readonly string[];
  readonly watching: readonly string[];
  readonly view: boolean;
  share(): void;
  stop(): void;
  open(userId?: string): void;
  watch(userId: string): Promise<void>;
  pickAudio(choice: 'default' | 'system' | number): Promise<void>;
}

/** The screen share as the stream view sees it. */
export interface ViewShare {
  readonly watching: readonly string[];
  readonly tiles: Readonly<Record<string, Tile>>;
  focus: string | null;
  readonly theater: boolean;
  readonly fullscreen: boolean;
  readonly viewers: readonly string[];
  unwatch(userId: string): void;
  close(): void;
  setTheater(on: boolean): void;
  setFullscreen(on: boolean): void;
  viewKey(key: string): boolean;
  streamVolume(userId: string): number;
  setStreamVolume(userId: string, value: number): void;
}

export interface PanelVoice {
  readonly channelId: string | null;
  readonly status: VoiceStatus;
  readonly ping: number | null;
  /** Connection quality by participant identity (the user id). */
  readonly quality: Readonly<Record<string, string>>;
  readonly encrypted: boolean;
  readonly playbackBlocked: boolean;
  readonly healing: boolean;
  /** A repair that concerns the user's own media: only then the panel says it repairs. */
  readonly healingShown: boolean;
  readonly listenOnly: boolean;
  readonly elevatedForeground: boolean;
  readonly serverMuted: boolean;
  readonly listener: boolean;
  readonly noScreen: boolean;
  /** The screen share; absent where the session has none. */
  readonly share?: PanelShare & ViewShare;
  leave(): void;
  resumeAudio(): Promise<void>;
}

export const panelSeam: { voice: PanelVoice | null } = $state({ voice: null });

/** Lets the voice session (or a test) stand behind the panel. */
export function usePanelVoice(voice: PanelVoice | null): void {
  panelSeam.voice = voice;
}
