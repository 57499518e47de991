// The harness page as a sharer, for the share benchmark's comparison with Debian's Chromium: the
// screen from the browser's own capture, published with the program's presets.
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

declare global {
  interface Window {
    shareCheck: { start: typeof start };
  }
}

window.shareCheck = { start };
