// What the channel list and the user panel ask of the voice session. The session puts its own
// functions in place when it starts; until then nothing joins, nobody speaks and nothing is muted.

export interface VoiceLink {
  /** Joins a voice channel that I may connect to. */
  join(channelId: string): void;
  /** Starts watching a member's stream, or opens the stream view when already watching. */
  watch(userId: string): void;
  /** Stops watching a member's stream. */
  stopWatching(userId: string): void;
  /** Applies changed user, stream or mute settings to what plays. */
  volumesChanged(): void;
  /** Opens the stream view of the channel I am in. */
  openStreamView(): void;
  /** Closes the stream view, if one is open. */
  closeStreamView(): void;
  speaking(userId: string): boolean;
  /** The voice channel this page's call is connected to (or reconnecting in), if any. */
  callChannel(): string | null;
  /** The call cannot decrypt this member's media, whatever was tried. */
  undecryptable(userId: string): boolean;
  /** This member publishes in clear into the encrypted call, so the call does not play them. */
  unencrypted(userId: string): boolean;
  /** Forgets that the status "idle" was set by inactivity rather than by me. */
  clearAutoIdle(): void;
  muted(): boolean;
  deafened(): boolean;
  toggleMute(): void;
  toggleDeafen(): void;
}

export const voiceLink: VoiceLink = {
  join() {},
  watch() {},
  stopWatching() {},
  volumesChanged() {},
  openStreamView() {},
  closeStreamView() {},
  speaking: () => false,
  callChannel: () => null,
  undecryptable: () => false,
  unencrypted: () => false,
  clearAutoIdle() {},
  muted: () => false,
  deafened: () => false,
  toggleMute() {},
  toggleDeafen() {},
};
