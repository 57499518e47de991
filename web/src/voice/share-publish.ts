// The screen share's video publication: the SDK's options for the presets. Apart from the pure
// presets because it needs the media SDK, which the page loads only on the first join.
import { Track, type TrackPublishOptions, VideoPreset } from 'livekit-client';
import { contentHint, degradationPreference, LOW_LAYER, mainBitrate, type StreamSettings } from './share-presets';

/** The screen-share video publication: simulcast with the one low layer, the main bitrate on top. */
export function videoPublishOptions(settings: StreamSettings, codec: 'vp8' | 'h264'): TrackPublishOptions {
  const hint = contentHint(settings.content, settings.fps);
  return {
    source: Track.Source.ScreenShare,
    name: 'screen',
    videoCodec: codec,
    backupCodec: false,
    simulcast: true,
    screenShareSimulcastLayers: [new VideoPreset(LOW_LAYER.width, LOW_LAYER.height, LOW_LAYER.bitrate, LOW_LAYER.fps)],
    screenShareEncoding: { maxBitrate: mainBitrate(settings.resolution, settings.fps), maxFramerate: settings.fps, priority: 'high' },
    degradationPreference: degradationPreference(hint),
  };
}
