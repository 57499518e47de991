// The harness page as a sharer: the screen from the browser's own capture with the program's
// presets (the share benchmark's comparison with Debian's Chromium), or a painted test picture (a
// stream for the program to watch).
import { DEFAULT_STREAM } from '../../src/core/settings-check';
import { captureDisplay } from '../../src/voice/share-capture';
import { chooseCodec, sendableVideoCodecs } from '../../src/voice/share-codecs';
import { videoPublishOptions } from '../../src/voice/share-publish';

async function start(): Promise<{ width?: number; height?: number; codec: string }> {
  const room = window.voiceCheck.room();
  if (!room) throw new Error('not in a room');
  const settings = { ...DEFAULT_STREAM, surface: 'monitor' as const };
  const result = await captureDisplay(settings);
  if (!('track' in result)) throw new Error(`no capture: ${JSON.stringify(result)}`);
  const codec = chooseCodec('auto', sendableVideoCodecs());
  await room.localParticipant.publishTrack(result.track, videoPublishOptions(settings, codec));
  const { width, height } = result.track.getSettings();
  return { width, height, codec };
}

let painted: { track: MediaStreamTrack; timer: ReturnType<typeof setInterval> } | null = null;

/**
 * A moving test picture of `width` × `height` published as this page's screen share, with the
 * voice state saying so: a stream for the program to watch, without any capture device.
 */
async function startPicture(width = 1280, height = 720): Promise<void> {
  const room = window.voiceCheck.room();
  if (!room) throw new Error('not in a room');
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d')!;
  let frame = 0;
  const paint = () => {
    frame++;
    for (let i = 0; i < 8; i++) {
      context.fillStyle = `hsl(${(i * 45 + frame * 3) % 360} 80% 50%)`;
      context.fillRect((i * width) / 8, 0, width / 8, height);
    }
  };
  paint();
  const [track] = canvas.captureStream(30).getVideoTracks();
  painted = { track, timer: setInterval(paint, 33) };
  const settings = { ...DEFAULT_STREAM, surface: 'monitor' as const };
  await room.localParticipant.publishTrack(track, videoPublishOptions(settings, 'vp8'));
  window.voiceCheck.setVoiceState({ muted: false, deafened: false, streaming: true, watching: [], stream: { height, fps: 30, ramp: false } });
}

/** Ends the test picture's stream, staying in the room; the voice state follows unless `tell` is false. */
async function stopPicture(tell = true): Promise<void> {
  const room = window.voiceCheck.room();
  if (!painted || !room) return;
  clearInterval(painted.timer);
  await room.localParticipant.unpublishTrack(painted.track, true);
  painted = null;
  if (tell) window.voiceCheck.setVoiceState({ muted: false, deafened: false, streaming: false, watching: [], stream: null });
}

declare global {
  interface Window {
    shareCheck: { start: typeof start; startPicture: typeof startPicture; stopPicture: typeof stopPicture };
  }
}

window.shareCheck = { start, startPicture, stopPicture };
