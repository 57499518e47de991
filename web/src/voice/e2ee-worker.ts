// The frame-encryption worker of a room: the media SDK's worker script as a dedicated module worker,
// built into the page's own assets, so the page's policy allows it from its own origin only.
import E2eeWorker from 'livekit-client/e2ee-worker?worker';

/** A new frame-encryption worker for one room. */
export function e2eeWorker(): Worker {
  return new E2eeWorker({ name: 'frame-encryption' });
}
