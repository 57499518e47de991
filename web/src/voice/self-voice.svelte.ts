// The user's own mute and deafen flags: one shared reactive object that outlives a voice
// connection, read by the user panel, the tray and the voice session.
export interface SelfVoiceState {
  muted: boolean;
  deafened: boolean;
  /** The status "idle" was set by inactivity, not by the user. */
  autoIdle: boolean;
}

export const selfVoice: SelfVoiceState = $state({ muted: false, deafened: false, autoIdle: false });

/** Muting while deafened ends both; otherwise the mute flips. Returns whether a deafen ended. */
export function toggleMuteOf(state: SelfVoiceState): boolean {
  if (state.deafened) {
    state.deafened = false;
    state.muted = false;
    return true;
  }
  state.muted = !state.muted;
  return false;
}

/** Deafening mutes; undeafening unmutes. */
export function toggleDeafenOf(state: SelfVoiceState): void {
  state.deafened = !state.deafened;
  state.muted = state.deafened;
}
