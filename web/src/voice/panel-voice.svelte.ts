// What the voice panel reads from and asks of the voice session. The session puts itself here
// when it starts; until then there is no connection to show.
import type { VoiceStatus } from './voice-session.svelte';

export interface PanelVoice {
  readonly channelId: string | null;
  readonly status: VoiceStatus;
  readonly ping: number | null;
  /** Connection quality by participant identity (the user id). */
  readonly quality: Readonly<Record<string, string>>;
  readonly encrypted: boolean;
  readonly playbackBlocked: boolean;
  readonly healing: boolean;
  readonly listenOnly: boolean;
  readonly elevatedForeground: boolean;
  readonly serverMuted: boolean;
  readonly listener: boolean;
  readonly noScreen: boolean;
  leave(): void;
  resumeAudio(): Promise<void>;
}

export const panelSeam: { voice: PanelVoice | null } = $state({ voice: null });

/** Lets the voice session (or a test) stand behind the panel. */
export function usePanelVoice(voice: PanelVoice | null): void {
  panelSeam.voice = voice;
}
