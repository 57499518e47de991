// StreamAudio in the engine: frames cut as the native capture cuts them (3848 bytes every 10 ms, a
// fresh byte array each, as the shell's byte channel hands them over) go through the
// "qm-stream-audio" worklet into the stereo track; the check hears each channel's tone.
import type { QmShell } from '../../src/core/shell';
import { StreamAudio } from '../../src/voice/stream-audio';
import type { StreamRingReport } from '../../src/voice/stream-ring';

const RATE = 48000;
const FRAME = 480;

interface Heard {
  leftHz: number;
  rightHz: number;
  leftRms: number;
  rightRms: number;
  calls: { name: string; args: unknown }[];
  closed: boolean;
  ended: string;
  reports: number;
  peak: number;
}

function peakHz(analyser: AnalyserNode): number {
  const spectrum = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(spectrum);
  let best = 1;
  for (let i = 1; i < spectrum.length; i++) if (spectrum[i] > spectrum[best]) best = i;
  return (best * RATE) / analyser.fftSize;
}

function rms(analyser: AnalyserNode): number {
  const wave = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(wave);
  return Math.sqrt(wave.reduce((sum, x) => sum + x * x, 0) / wave.length);
}

async function playTones(leftHz: number, rightHz: number, seconds: number): Promise<Heard> {
  const calls: { name: string; args: unknown }[] = [];
  let deliver: (bytes: Uint8Array) => void = () => {};
  let closed = false;
  const qm: QmShell = {
    invoke: async (name, args) => {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      return name === 'stream_audio_start' ? { pid: 4242, processName: 'tone-player' } : null;
    },
    listen: async () => () => {},
    channel: (onBytes) => {
      deliver = onBytes;
      return { toJSON: () => ({ __qmChannel: 1 }), close: () => void (closed = true) } as never;
    },
  };
  const audio = await StreamAudio.create({ kind: 'screen' }, qm);
  const reports: StreamRingReport[] = [];
  audio.onStats = (report) => reports.push(report);

  // 100 ms ahead of the clock, under the ring's 150 ms ceiling: a stalled timer on a loaded
  // machine then drains the lead instead of the ring.
  let sent = 0;
  const started = performance.now();
  const send = () => {
    const due = Math.floor((performance.now() - started) / 10) + 10;
    for (; sent < due; sent++) {
      const bytes = new Uint8Array(8 + FRAME * 8);
      const view = new DataView(bytes.buffer);
      view.setFloat64(0, Date.now(), true);
      for (let i = 0; i < FRAME; i++) {
        const t = (sent * FRAME + i) / RATE;
        view.setFloat32(8 + i * 8, 0.5 * Math.sin(2 * Math.PI * leftHz * t), true);
        view.setFloat32(12 + i * 8, 0.25 * Math.sin(2 * Math.PI * rightHz * t), true);
      }
      deliver(bytes);
    }
  };
  const timer = setInterval(send, 10);

  const listening = new AudioContext({ sampleRate: RATE });
  await listening.resume();
  const splitter = listening.createChannelSplitter(2);
  listening.createMediaStreamSource(new MediaStream([audio.track])).connect(splitter);
  const [left, right] = [0, 1].map((channel) => {
    const analyser = listening.createAnalyser();
    analyser.fftSize = 8192;
    analyser.smoothingTimeConstant = 0;
    splitter.connect(analyser, channel);
    return analyser;
  });
  // Several readings of the last second, the loudest kept: a stall longer than the lead is the
  // ring's designed underrun, not a fault of the channels or their levels.
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  await wait(Math.max(0, seconds - 1) * 1000);
  let heard = { leftHz: 0, rightHz: 0, leftRms: 0, rightRms: 0 };
  for (let reading = 0; reading < 5; reading++) {
    await wait(200);
    const now = { leftHz: peakHz(left), rightHz: peakHz(right), leftRms: rms(left), rightRms: rms(right) };
    if (now.leftRms + now.rightRms > heard.leftRms + heard.rightRms) heard = now;
  }
  clearInterval(timer);
  await audio.stop();
  await listening.close();
  const peak = reports.reduce((max, r) => Math.max(max, r.peak), 0);
  return { ...heard, calls, closed, ended: audio.track.readyState, reports: reports.length, peak };
}

declare global {
  interface Window {
    streamAudioCheck: { playTones: typeof playTones };
  }
}

window.streamAudioCheck = { playTones };
