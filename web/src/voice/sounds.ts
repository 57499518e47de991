// Interface sounds: short cues and rings synthesised from sine tones, silent when the user turned
// sounds off, set "dnd" or is inside quiet hours. One audio context is shared while sounds play.
import { inQuietHours } from '../core/notify-rules';
import { settings } from '../core/settings.svelte';
import { store } from '../core/store.svelte';
import { routeContext } from './output-route';

/** Frequency in Hz, start offset and length in seconds. */
export type Tone = readonly [frequency: number, offset: number, length: number];

export const CUES = {
  join: [[660, 0, 0.16], [990, 0.09, 0.22]],
  leave: [[880, 0, 0.16], [587, 0.09, 0.24]],
  peerJoin: [[740, 0, 0.12], [988, 0.07, 0.16]],
  peerLeave: [[784, 0, 0.12], [523, 0.07, 0.18]],
  mute: [[440, 0, 0.12]],
  unmute: [[660, 0, 0.12]],
  deafen: [[523, 0, 0.1], [392, 0.07, 0.14]],
  undeafen: [[392, 0, 0.1], [523, 0.07, 0.14]],
  streamStart: [[523, 0, 0.1], [784, 0.07, 0.1], [1047, 0.14, 0.18]],
  streamStop: [[1047, 0, 0.1], [784, 0.07, 0.1], [523, 0.14, 0.18]],
  agentPermission: [[698, 0, 0.12], [698, 0.16, 0.16]],
  agentDone: [[880, 0, 0.1], [1175, 0.08, 0.22]],
} satisfies Record<string, readonly Tone[]>;

export type Cue = keyof typeof CUES;

const RINGS = {
  incoming: { tones: [[784, 0, 0.18], [988, 0.2, 0.18], [784, 0.4, 0.18], [988, 0.6, 0.3]] as readonly Tone[], every: 2200, level: 1 },
  soft: { tones: [[523, 0, 0.5]] as readonly Tone[], every: 3000, level: 0.5 },
};

const LEAD_S = 0.02;
const ATTACK_S = 0.012;
const FLOOR = 0.0001;
const TAIL_S = 0.02;
const CLOSE_AFTER_CUE_MS = 4000;
const CLOSE_AFTER_RING_MS = 500;

/** The cues' peak gain at an output volume of 0..200. */
export function peakLevel(outputVolume: number): number {
  return 0.12 * Math.min(2, outputVolume / 100);
}

/** True while the user's status is "dnd" or the time lies inside the quiet hours. */
export function quietNow(time: Date = new Date()): boolean {
  const me = store.me;
  if (me && store.status(me.id) === 'dnd') return true;
  return inQuietHours(settings.quiet, time);
}

const soundsEnabled = (): boolean => settings.audio.sounds && !quietNow();

let context: AudioContext | null = null;
let closeTimer: ReturnType<typeof setTimeout> | null = null;

function openContext(): AudioContext {
  if (closeTimer !== null) clearTimeout(closeTimer);
  closeTimer = null;
  if (context === null || context.state === 'closed') context = new AudioContext({ latencyHint: 'interactive' });
  // A context kept open between cues follows an output chosen meanwhile.
  void routeContext(context, settings.audio.outputDevice);
  return context;
}

function closeLater(ms: number): void {
  if (closeTimer !== null) clearTimeout(closeTimer);
  closeTimer = setTimeout(() => {
    closeTimer = null;
    const closing = context;
    context = null;
    closing?.close().catch(() => {});
  }, ms);
}

/** One tone: a sine through a gain that rises to `peak` in 12 ms and falls exponentially to its end. */
export function scheduleTone(ctx: BaseAudioContext, [frequency, offset, length]: Tone, base: number, peak: number): void {
  const start = base + offset;
  const oscillator = ctx.createOscillator();
  oscillator.type = 'sine';
  oscillator.frequency.value = frequency;
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(peak, start + ATTACK_S);
  gain.gain.exponentialRampToValueAtTime(FLOOR, start + length);
  oscillator.connect(gain).connect(ctx.destination);
  oscillator.start(start);
  oscillator.stop(start + length + TAIL_S);
}

function playTones(tones: readonly Tone[], level: number): void {
  const ctx = openContext();
  const peak = level * peakLevel(settings.audio.outputVolume);
  const base = ctx.currentTime + LEAD_S;
  for (const tone of tones) scheduleTone(ctx, tone, base, peak);
}

/** Plays one cue. */
export function playSound(cue: Cue): void {
  if (!soundsEnabled()) return;
  playTones(CUES[cue], 1);
  closeLater(CLOSE_AFTER_CUE_MS);
}

/** Starts the incoming ring (or the soft ringback) and returns the function that stops it. */
export function ringLoop(soft = false): () => void {
  if (!soundsEnabled()) return () => {};
  const ring = soft ? RINGS.soft : RINGS.incoming;
  let stopped = false;
  playTones(ring.tones, ring.level);
  const timer = setInterval(() => {
    if (!stopped) playTones(ring.tones, ring.level);
  }, ring.every);
  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    closeLater(CLOSE_AFTER_RING_MS);
  };
}
