// The services' PulseAudio as a benchmark's ears and mouths: per participant a microphone source
// fed from a sink of its own (what is played into the sink is what the participant says) and a null
// sink for what it plays, routing a process tree's streams there, recording a monitor with
// the system clock time of every sample, and finding tone onsets in a recording.
import { execFile, spawn } from 'node:child_process';
import { loadBound } from './load.mjs';
import { processTree } from './tree-memory.mjs';

export const RATE = 48000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function pactl(...args) {
  return new Promise((done, fail) =>
    execFile('pactl', args, { timeout: loadBound(5000) }, (error, stdout, stderr) => (error ? fail(new Error(`pactl ${args.join(' ')}: ${stderr || error.message}`)) : done(String(stdout)))),
  );
}

/** Loads a null sink `name`; answers a function that unloads it. */
export async function nullSink(name) {
  const module = (await pactl('load-module', 'module-null-sink', `sink_name=${name}`, `rate=${RATE}`, 'channels=1', `sink_properties=device.description=${name}`)).trim();
  return () => pactl('unload-module', module).catch(() => {});
}

/** A microphone `name`: what is played into the sink `name_mouth` comes out of the source `name`. A
 *  sink's monitor would not do: the engines list no monitor source as a microphone. */
export async function microphone(name) {
  const unloadSink = await nullSink(`${name}_mouth`);
  const module = (await pactl('load-module', 'module-remap-source', `master=${name}_mouth.monitor`, `source_name=${name}`, 'channels=1', `source_properties=device.description=${name}`)).trim();
  return async () => {
    await pactl('unload-module', module).catch(() => {});
    await unloadSink();
  };
}

/** The environment that makes a process's default output `sink` and its default input `source`. */
export const routedEnv = ({ sink, source }) => ({ PULSE_SINK: sink, PULSE_SOURCE: source });

/** The streams of `kind` (sink-inputs, source-outputs): index, the device index and the client's process. */
async function streams(kind) {
  return (await pactl('list', kind)).split(/\n(?=\S)/).map((block) => ({
    index: /#(\d+)/.exec(block)?.[1],
    device: /^\s*(?:Sink|Source): (\d+)$/m.exec(block)?.[1] ?? null,
    pid: /application\.process\.id = "(\d+)"/.exec(block)?.[1],
  })).filter((s) => s.index !== undefined);
}

/** Device names to indexes, from `pactl list short sinks|sources`. */
async function devices(kind) {
  return new Map((await pactl('list', 'short', kind)).split('\n').filter(Boolean).map((l) => l.split('\t')).map(([index, name]) => [name, index]));
}

/**
 * Keeps every playback stream of the tree of `pid` on `sink` and every capture stream on `source`
 * (moving those the default put elsewhere), until the answered `stop()`; `seen()` answers whether
 * both kinds were found on their place once.
 */
export function routeTree(pid, { sink, source }) {
  let running = true;
  const found = { playback: false, capture: false };
  const loop = (async () => {
    while (running) {
      const tree = new Set(processTree(pid).map(String));
      const [inputs, outputs, sinks, sources] = await Promise.all([streams('sink-inputs'), streams('source-outputs'), devices('sinks'), devices('sources')]).catch(() => [[], [], new Map(), new Map()]);
      for (const [list, target, kind, command] of [[inputs, sinks.get(sink), 'playback', 'move-sink-input'], [outputs, sources.get(source), 'capture', 'move-source-output']]) {
        for (const stream of list.filter((s) => tree.has(s.pid))) {
          if (stream.device === target) found[kind] = true;
          else await pactl(command, stream.index, kind === 'playback' ? sink : source).catch(() => {});
        }
      }
      await sleep(250);
    }
  })();
  return {
    seen: () => found.playback && found.capture,
    /** What was not found on its place yet: "playback", "capture" or both. */
    missing: () => Object.keys(found).filter((kind) => !found[kind]),
    async stop() {
      running = false;
      await loop;
    },
  };
}

/**
 * Records `device` (a source, such as a sink's monitor) as mono samples. The time of sample k is
 * `start + k / RATE` s on performance.now()'s clock, `start` being the earliest time the data could
 * have begun given when each chunk arrived: the delivery delay is the same for every recording of
 * the same kind, so that the difference of two recordings' times is free of it.
 */
export function record(device) {
  const rec = spawn('parec', [`--device=${device}`, '--format=s16le', `--rate=${RATE}`, '--channels=1', '--raw', '--latency-msec=5'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  let bytes = 0;
  let start = Infinity;
  rec.stdout.on('data', (chunk) => {
    const now = performance.now();
    chunks.push(chunk);
    bytes += chunk.length;
    start = Math.min(start, now - (bytes / 2 / RATE) * 1000);
  });
  const exited = new Promise((done) => rec.once('exit', done));
  return {
    async stop() {
      rec.kill('SIGTERM');
      await exited;
      const all = Buffer.concat(chunks);
      const samples = new Float32Array(Math.floor(all.length / 2));
      for (let i = 0; i < samples.length; i++) samples[i] = all.readInt16LE(i * 2) / 32768;
      return { samples, start };
    },
  };
}

/** Plays raw mono samples into `sink` (as a microphone's sound); resolves when they were played. */
export function play(sink, samples) {
  const out = spawn('pacat', ['--playback', `--device=${sink}`, '--format=s16le', `--rate=${RATE}`, '--channels=1', '--raw', '--latency-msec=20'], { stdio: ['pipe', 'ignore', 'ignore'] });
  const data = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, samples[i])) * 32767), i * 2);
  out.stdin.end(data);
  return new Promise((done) => out.once('exit', done));
}

/** `count` bursts of `hz` at half scale, `burstMs` long, one every `everyMs`, after `leadMs` of silence. */
export function bursts({ count, hz = 1000, burstMs = 400, everyMs = 2500, leadMs = 0 }) {
  const samples = new Float32Array(Math.round(((leadMs + count * everyMs) / 1000) * RATE));
  for (let b = 0; b < count; b++) {
    const from = Math.round(((leadMs + b * everyMs) / 1000) * RATE);
    const length = Math.round((burstMs / 1000) * RATE);
    for (let i = 0; i < length; i++) samples[from + i] = 0.5 * Math.sin((2 * Math.PI * hz * i) / RATE);
  }
  return samples;
}

const BLOCK = RATE / 1000; // 1 ms

/**
 * The onsets in a recording, in ms on performance.now()'s clock: the first 1 ms block whose RMS
 * passes a tenth of the loudest block after at least `quietMs` below it.
 */
export function onsets({ samples, start }, quietMs = 300) {
  const blocks = Math.floor(samples.length / BLOCK);
  const rms = new Float64Array(blocks);
  for (let b = 0; b < blocks; b++) {
    let sum = 0;
    for (let i = b * BLOCK; i < (b + 1) * BLOCK; i++) sum += samples[i] * samples[i];
    rms[b] = Math.sqrt(sum / BLOCK);
  }
  const threshold = 0.1 * rms.reduce((a, b) => Math.max(a, b), 0);
  const found = [];
  let quiet = quietMs;
  for (let b = 0; b < blocks; b++) {
    if (rms[b] > threshold && threshold > 1e-4) {
      if (quiet >= quietMs) found.push(start + b);
      quiet = 0;
    } else quiet++;
  }
  return found;
}

/** For each onset in `mouth`, the delay to the first onset in `ear` within `windowMs` after it (null when none). */
export function delays(mouth, ear, windowMs = 1500) {
  return mouth.map((m) => {
    const heard = ear.find((e) => e >= m && e < m + windowMs);
    return heard === undefined ? null : heard - m;
  });
}
