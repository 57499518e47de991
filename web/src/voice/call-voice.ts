// What calls and the desktop notifier ask of the voice session. The session puts its own
// implementation in place when it starts; until then nothing joins and I am in no call.
import type { AppStore } from '../core/store.svelte';
import { own } from '../core/store-types';

export interface CallVoice {
  /** The channel whose voice I am in (joining or connected), or null; reactive in the session. */
  channelId(): string | null;
  /** Whether the connection to that channel's voice stands. */
  connected(): boolean;
  /** Whether my live stream shows an entire screen. */
  sharingScreen(): boolean;
  /** Joins the channel's voice; resolves to true when I ended up in it. */
  join(channelId: string): Promise<boolean>;
  leave(): void;
}

export const NO_CALL_VOICE: CallVoice = Object.freeze({
  channelId: () => null,
  connected: () => false,
  sharingScreen: () => false,
  join: async () => false,
  leave() {},
});

let current: CallVoice = NO_CALL_VOICE;

/** Lets the voice session (or a test) take the stand-in's place. */
export function useCallVoice(voice: CallVoice): void {
  current = voice;
}

/** Always asks the implementation in place at the time of the call. */
export const callVoice: CallVoice = {
  channelId: () => current.channelId(),
  connected: () => current.connected(),
  sharingScreen: () => current.sharingScreen(),
  join: (channelId) => current.join(channelId),
  leave: () => current.leave(),
};

/** The call I am in: as the voice session knows it, else as the server last told. */
export function myCallChannel(store: AppStore, voice: Pick<CallVoice, 'channelId'>): string | null {
  const me = store.me?.id;
  return voice.channelId() ?? (me ? (own(store.voiceStates, me)?.channelId ?? null) : null);
}
