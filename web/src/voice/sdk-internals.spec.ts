import { Room } from 'livekit-client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { peerConnections, resetInternalsWarning, signalRtt } from './sdk-internals';

// Just enough of a peer connection for the SDK to build its transports in the test page.
class StubPeerConnection extends EventTarget {
  connectionState = 'new';
  iceConnectionState = 'new';
  signalingState = 'stable';
  getStats = async () => new Map([['p', { type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.012 }]]);
  getSenders = () => [];
  getReceivers = () => [];
  getTransceivers = () => [];
  close() {}
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  resetInternalsWarning();
});

describe('the fields of the media SDK that the ping reads', () => {
  it('are where the adapter looks in the pinned SDK: the signalling round-trip time and the transports once built', async () => {
    vi.stubGlobal('RTCPeerConnection', StubPeerConnection);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const room = new Room();
    expect([signalRtt(room), peerConnections(room)]).toEqual([0, []]);
    await (room.engine as unknown as { configure: () => Promise<void> }).configure();
    const [publisher] = peerConnections(room);
    const report = await publisher.getStats();
    expect([...(report?.values() ?? [])][0]).toMatchObject({ currentRoundTripTime: 0.012 });
    expect(warn).not.toHaveBeenCalled();
  });

  it('degrade to no ping with one warning when a field is gone, and never throw', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const changed = [{}, { engine: { client: {} } }, { engine: { client: { rtt: 'x' }, pcManager: 5 } }];
    const seen = changed.map((room) => [signalRtt(room as never), peerConnections(room as never)]);
    const throwing = { get engine(): never { throw new Error('gone'); } };
    expect([signalRtt(throwing as never), peerConnections(throwing as never)]).toEqual([null, []]);
    expect(seen).toEqual([[null, []], [null, []], [null, []]]);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
