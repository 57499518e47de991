// What the media tests hear: the harness page's reading of another participant, and the real
// program's audio output (the services' null sink, recorded with parec) analysed for a tone.
import { spawn } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A reading of the harness page that holds the tone `hz`. */
export const tone = (hz) => (h) => Math.abs(h.peakHz - hz) <= 12 && h.peakDb > -60;
export const silence = (h) => h.rms < 0.001;

/** What the page in `tab` hears of `identity` once `check` holds, or the last reading after `ms`. */
export async function pageHears(tab, identity, check, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await tab.evaluate(() => window.voiceCheck.heard()))[identity];
    if (last && check(last)) return last;
    await sleep(100);
  }
  return last;
}

// The strength of `hz` in `samples` (Goertzel), relative to the signal's whole power.
function toneShare(samples, hz, rate = 48000) {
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
function programOutput() {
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

/** The share of the tone `hz` in the program's output once it passes one half, or the last after `ms`. */
export async function programPlays(hz, ms = 20_000) {
  const end = Date.now() + ms;
  let share = 0;
  while (Date.now() < end) {
    share = toneShare(await programOutput(), hz);
    if (share > 0.5) return share;
  }
  return share;
}
