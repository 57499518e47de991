import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A mono 48 kHz 16-bit WAV of a sine at half scale, for the checks that play a tone.
export const TONE_RATE = 48000;

export function toneWavBytes(frequency, seconds) {
  const samples = TONE_RATE * seconds;
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(TONE_RATE, 24);
  data.writeUInt32LE(TONE_RATE * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * frequency * i) / TONE_RATE)), 44 + i * 2);
  return data;
}

// The strength of `hz` in `samples` (Goertzel), relative to the signal's whole power.
export function toneShare(samples, hz, rate = 48000) {
  const w = (2 * Math.PI * hz) / rate;
  let s1 = 0;
  let s2 = 0;
  let energy = 0;
  for (const x of samples) {
    const s0 = x + 2 * Math.cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += x * x;
  }
  const power = s1 * s1 + s2 * s2 - 2 * Math.cos(w) * s1 * s2;
  return energy === 0 ? 0 : (2 * power) / (samples.length * energy);
}

/** One second of what the program plays into its audio output (the services' null sink). */
export function programOutput() {
  return new Promise((done, fail) => {
    const rec = spawn('parec', ['--device=qm_null.monitor', '--format=s16le', '--rate=48000', '--channels=1', '--raw', '--latency-msec=50'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const chunks = [];
    rec.stdout.on('data', (c) => chunks.push(c));
    rec.once('error', fail);
    setTimeout(() => rec.kill('SIGKILL'), 1500);
    rec.once('exit', () => {
      const bytes = Buffer.concat(chunks);
      const samples = new Float32Array(Math.floor(bytes.length / 2));
      for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(i * 2) / 32768;
      done(samples.subarray(Math.floor(samples.length / 3)));
    });
  });
}

/**
 * `paplay` playing a half-scale tone at the sound server's default buffer, once its stream is
 * there (on a busy machine the player can take a while to start); `stop` ends it.
 */
export async function playTone(frequency, seconds) {
  const folder = mkdtempSync(join(tmpdir(), 'qm-tone-'));
  writeFileSync(join(folder, 'tone.wav'), toneWavBytes(frequency, seconds));
  const player = spawn('paplay', [join(folder, 'tone.wav')], { stdio: 'ignore' });
  const stop = () => {
    player.kill('SIGKILL');
    rmSync(folder, { recursive: true, force: true });
  };
  for (let i = 0; !execFileSync('pactl', ['list', 'short', 'sink-inputs'], { encoding: 'utf8' }).trim(); i++) {
    if (i === 100) {
      stop();
      throw new Error('the tone player never started playing');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return { pid: player.pid, stop };
}
