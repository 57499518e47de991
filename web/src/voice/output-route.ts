// Which audio output the call's mix and the microphone test play on. An audio context follows a
// chosen device only where the web engine has AudioContext.setSinkId; elsewhere sound stays on the
// system default, and the audio pane says so rather than pretending.

/** An audio context as the engines that can route it have it. */
export type SinkContext = BaseAudioContext & { setSinkId?: (id: string) => Promise<void>; sinkId?: unknown };

/** Whether this engine can play an audio context on a chosen device. */
export function canRouteOutput(): boolean {
  return typeof AudioContext !== 'undefined' && typeof (AudioContext.prototype as SinkContext).setSinkId === 'function';
}

/**
 * Plays `context` on `deviceId` ('' for the system default); false when the engine cannot or the
 * device refuses. The pseudo-device "default" means the system default too.
 */
export async function routeContext(context: SinkContext, deviceId: string): Promise<boolean> {
  if (typeof context.setSinkId !== 'function') return false;
  const sink = deviceId === 'default' ? '' : deviceId;
  if (context.sinkId === sink) return true;
  try {
    await context.setSinkId(sink);
    return true;
  } catch {
    return false;
  }
}

/** What of a room the call's output needs: the media SDK's own switch, for engines without a routable context. */
export interface OutputRoom {
  switchActiveDevice(kind: 'audiooutput', deviceId: string): Promise<unknown>;
}

const engineMix = (): SinkContext | null => (typeof AudioContext === 'undefined' ? null : new AudioContext({ latencyHint: 'interactive' }));

/**
 * The audio context in which a room mixes its remote sound, owned here so that it can be routed
 * (the room does not close a context it was given). One per room.
 */
export class CallOutput {
  readonly context: SinkContext | null;

  constructor(make: () => SinkContext | null = engineMix) {
    this.context = make();
  }

  /** The room option that makes the room mix in this context. */
  get webAudioMix(): { audioContext: AudioContext } | true {
    return this.context ? { audioContext: this.context as AudioContext } : true;
  }

  /** Plays the room on `deviceId` ('' for the system default); false when it does not. */
  route(room: OutputRoom, deviceId: string): Promise<boolean> {
    const context = this.context;
    if (context && typeof context.setSinkId === 'function') return routeContext(context, deviceId);
    // An engine without a routable context is left to the media SDK, which says when it cannot.
    return room.switchActiveDevice('audiooutput', deviceId === '' ? 'default' : deviceId).then(
      () => true,
      () => false,
    );
  }

  close(): void {
    const context = this.context as (SinkContext & { close?: () => Promise<void> }) | null;
    if (context && context.state !== 'closed') context.close?.().catch(() => {});
  }
}
