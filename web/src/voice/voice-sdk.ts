// The media SDK and the program's pieces that belong with it, as one module that the voice session
// loads on the first join only: the page starts without it.
import { AudioPresets, CryptorErrorReason, DefaultReconnectPolicy, DisconnectReason, Room, RoomEvent, Track } from 'livekit-client';
import { e2eeWorker } from './e2ee-worker';
import { EpochKeyProvider } from './epoch-key-provider';
import { videoPublishOptions } from './share-publish';
import { streamAudioPublishOptions } from './stream-audio';
import { nativeSoundDeps, StreamSound } from './stream-sound';
import { RECONNECT_DELAYS_MS } from './voice-rules';

export { AudioPresets, CryptorErrorReason, DisconnectReason, EpochKeyProvider, Room, RoomEvent, Track, e2eeWorker };
export { nativeSoundDeps, StreamSound, streamAudioPublishOptions, videoPublishOptions };

// The codec filter (share-codecs.ts) is not installed: the media server negotiates H264 only in
// the constrained-baseline profile the filter removes, so with it an H264 share reached no viewer.

/** The SDK's reconnect policy with the program's delays: one per attempt, then it gives up. */
export const reconnectPolicy = () => new DefaultReconnectPolicy([...RECONNECT_DELAYS_MS]);
