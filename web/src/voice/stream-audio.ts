// One running stream audio: the native loopback capture sends 10 ms frames over a byte channel,
// the "qm-stream-audio" worklet buffers and plays them into a stereo track, which the screen share
// publishes as the stream's sound. Desktop shell only.
import { AudioPresets, Track, type TrackPublishOptions } from 'livekit-client';
import { type ByteChannel, type QmShell, shell } from '../core/shell';
import type { StreamRingReport } from './stream-ring';
import workletUrl from './stream-audio.worklet.ts?worker&url';

export type StreamAudioSource = { kind: 'window'; label: string } | { kind: 'screen' } | { kind: 'pid'; pid: number };

const SAMPLE_RATE = 48000;

/** The stream's sound next to its video: full-band stereo, never cut to silence or redundancy. */
export function streamAudioPublishOptions(): TrackPublishOptions {
  return {
    source: Track.Source.ScreenShareAudio,
    name: 'screen-audio',
    audioPreset: AudioPresets.musicHighQualityStereo,
    dtx: false,
    red: false,
    forceStereo: true,
  };
}

/** The default sound of a live stream: the shared window's application, or the whole system. */
export function defaultAudioSource(surface: 'monitor' | 'window', label: string): StreamAudioSource {
  return surface === 'window' ? { kind: 'window', label } : { kind: 'screen' };
}

/** The frame's bytes as a buffer that can be handed over whole, without a copy where possible. */
export function ownBuffer(bytes: ArrayBuffer | Uint8Array): ArrayBuffer {
  if (bytes instanceof ArrayBuffer) return bytes;
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer;
  return whole ? (bytes.buffer as ArrayBuffer) : (bytes.slice().buffer as ArrayBuffer);
}

export class StreamAudio {
  onStats: (report: StreamRingReport) => void = () => {};
  private disposed = false;

  private constructor(
    readonly track: MediaStreamTrack,
    readonly processName: string | null,
    private readonly qm: QmShell,
    private readonly context: AudioContext,
    private readonly node: AudioWorkletNode,
    private readonly stopForwarding: () => void,
  ) {
    node.port.onmessage = (event: MessageEvent<StreamRingReport>) => {
      if (!this.disposed) this.onStats(event.data);
    };
  }

  /** A running capture; a failure closes what was built and passes the native error on. */
  static async create(source: StreamAudioSource, qm: QmShell = shell()): Promise<StreamAudio> {
    const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    let channel: ByteChannel | null = null;
    try {
      await context.audioWorklet.addModule(workletUrl);
      const node = new AudioWorkletNode(context, 'qm-stream-audio', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      const destination = context.createMediaStreamDestination();
      destination.channelCount = 2;
      node.connect(destination);
      let forward = true;
      channel = qm.channel((bytes) => {
        if (!forward) return;
        const buffer = ownBuffer(bytes);
        node.port.postMessage(buffer, [buffer]);
      });
      const answer = (await qm.invoke('stream_audio_start', { source, channel })) as { processName?: unknown } | null;
      const name = typeof answer?.processName === 'string' ? answer.processName : null;
      const open = channel;
      const audio = new StreamAudio(destination.stream.getAudioTracks()[0], name, qm, context, node, () => {
        forward = false;
        open.close?.();
      });
      if (context.state === 'suspended') await context.resume().catch(() => {});
      return audio;
    } catch (error) {
      channel?.close?.();
      if (context.state !== 'closed') context.close().catch(() => {});
      throw error;
    }
  }

  /** Ends the native capture, then lets go of everything here. */
  async stop(): Promise<void> {
    await this.qm.invoke('stream_audio_stop', {}).catch(() => {});
    this.dispose();
  }

  /** Lets go without touching the native capture (a newer start already replaced it). */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopForwarding();
    this.track.stop();
    try {
      this.node.disconnect();
    } catch {
      // already disconnected
    }
    this.context.close().catch(() => {});
  }
}
