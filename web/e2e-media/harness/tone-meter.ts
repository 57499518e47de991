// The dominant frequency and loudness of a remote audio track, measured every 50 ms.
import type { RemoteTrack } from 'livekit-client';

export interface ToneReading {
  peakHz: number;
  peakDb: number;
  rms: number;
}

/** Starts measuring `track` on `context`; answers the timer that keeps doing it. */
export function meterTone(track: RemoteTrack, context: AudioContext, reading: (r: ToneReading) => void): ReturnType<typeof setInterval> {
  const element = track.attach();
  element.muted = true; // the engine hands remote audio to Web Audio only while an element plays it
  document.body.append(element);
  const analyser = context.createAnalyser();
  analyser.fftSize = 8192;
  analyser.smoothingTimeConstant = 0;
  context.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(analyser);
  const spectrum = new Float32Array(analyser.frequencyBinCount);
  const wave = new Float32Array(analyser.fftSize);
  const binHz = context.sampleRate / analyser.fftSize;
  return setInterval(() => {
    analyser.getFloatFrequencyData(spectrum);
    analyser.getFloatTimeDomainData(wave);
    let best = 10;
    for (let i = 10; i < spectrum.length / 4; i++) if (spectrum[i] > spectrum[best]) best = i;
    let sum = 0;
    for (const x of wave) sum += x * x;
    reading({ peakHz: Math.round(best * binHz), peakDb: Math.round(spectrum[best]), rms: Math.sqrt(sum / wave.length) });
  }, 50);
}
