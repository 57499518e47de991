// Stream audio from the native capture to the page, run under scripts/with-services after a build:
//   scripts/with-services node bench/stream-audio.mjs   (QM_BENCH_SECONDS, 30 by default)
// Another process plays a tone; the program captures the system sound and sends it over the byte
// channel. Prints the age of each frame when the page receives it (its capture time against the
// page's clock; the sound server's own buffering before the cut is not in it), the gaps between frames, and the program's CPU while it captures. The page's
// jitter buffer then holds 40 ms (up to 150 ms) before the sound plays.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectPage, startProgram } from '../testing/program/lib/program.mjs';
import { toneWavBytes } from '../testing/program/lib/tone.mjs';
import { figure, loadBound } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = process.env.QM_BINARY ?? join(root, 'build/native/quillmarch');
const seconds = Number(process.env.QM_BENCH_SECONDS ?? 30);
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ticks = () => 100; // USER_HZ on Linux
const cpuOf = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks();
};

const folder = mkdtempSync(join(tmpdir(), 'qm-bench-tone-'));
writeFileSync(join(folder, 'tone.wav'), toneWavBytes(733, seconds + 30));
const player = spawn('paplay', [join(folder, 'tone.wav')], { stdio: 'ignore' });
const program = await startProgram({ binary, args: ['--profile', 'bench-stream-audio'] });
try {
  const page = await connectPage(program.port, loadBound(30_000));
  await page.evaluate(`(async () => {
    window.benchFrames = [];
    const channel = qmShell.channel((bytes) => {
      const stamp = new DataView(bytes.buffer, bytes.byteOffset, 8).getFloat64(0, true);
      window.benchFrames.push([performance.timeOrigin + performance.now() - stamp, performance.now()]);
    });
    await qmShell.invoke('stream_audio_start', { source: { kind: 'screen' }, channel });
  })()`);
  const cpu0 = cpuOf(program.child.pid);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const cpu = (cpuOf(program.child.pid) - cpu0) / ((Date.now() - t0) / 1000);
  const frames = await page.evaluate(`(async () => { await qmShell.invoke('stream_audio_stop', {}); return window.benchFrames; })()`);
  const steady = frames.slice(100);
  const ages = steady.map(([age]) => age).sort((a, b) => a - b);
  const gaps = steady.slice(1).map(([, at], i) => at - steady[i][1]).sort((a, b) => a - b);
  const span = (steady.at(-1)[1] - steady[0][1]) / 1000;
  figure(`stream audio, ${seconds} s of a tone from another process: ${frames.length} frames, ${((steady.length - 1) / span).toFixed(1)} per s after the first 100`);
  figure(`  frame cut -> page: median ${quantile(ages, 0.5).toFixed(1)} ms, p95 ${quantile(ages, 0.95).toFixed(1)} ms, max ${ages.at(-1).toFixed(1)} ms`);
  figure(`  gaps between frames: median ${quantile(gaps, 0.5).toFixed(1)} ms, p99 ${quantile(gaps, 0.99).toFixed(1)} ms, max ${gaps.at(-1).toFixed(1)} ms`);
  figure(`  + the page's jitter buffer: 40 ms target, at most 150 ms`);
  figure(`  program main process CPU while capturing: ${(cpu * 100).toFixed(1)} % of one core`);
  page.close();
} finally {
  player.kill('SIGKILL');
  await program.stop();
  rmSync(folder, { recursive: true, force: true });
}
