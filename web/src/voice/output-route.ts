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
