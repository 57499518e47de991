// The picker: one screen or window from the web view's screen capture, video only (the sound
// comes from the native loopback capture), never the page's own surface.
import { captureConstraints, contentHint, type StreamSettings } from './share-presets';

export type CaptureResult = { track: MediaStreamTrack } | { cancelled: true } | { failed: unknown };

export function displayMediaOptions(settings: StreamSettings): DisplayMediaStreamOptions {
  return {
    video: { ...captureConstraints(settings), displaySurface: settings.surface } as MediaTrackConstraints,
    audio: false,
    selfBrowserSurface: 'exclude',
    surfaceSwitching: 'exclude',
  } as DisplayMediaStreamOptions;
}

/** The user closing the picker is no failure. */
export function isCancel(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'NotAllowedError' || name === 'AbortError';
}

/** Asks for a capture; the first video track with its content hint set, else why not. */
export async function captureDisplay(settings: StreamSettings, media: Pick<MediaDevices, 'getDisplayMedia'> = navigator.mediaDevices): Promise<CaptureResult> {
  let stream: MediaStream;
  try {
    stream = await media.getDisplayMedia(displayMediaOptions(settings));
  } catch (error) {
    return isCancel(error) ? { cancelled: true } : { failed: error };
  }
  const [track] = stream.getVideoTracks();
  stream.getAudioTracks().forEach((t) => t.stop());
  if (!track) return { cancelled: true };
  track.contentHint = contentHint(settings.content, settings.fps);
  return { track };
}
