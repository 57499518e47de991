// What the page gives back while the window is hidden with the memory saver on (the shell then
// sets the memory target "low"): the message pages of every channel not on screen and the parsed
// message trees, then a garbage collection, which the shell lets its own page ask for, so that the
// freed memory leaves the engine's heap, and last a trim of the program's working sets. The channel
// on screen stays as it is, so showing the window again shows it at once, without loading anything.
// "low" is a level, not a moment: a hidden program still runs and touches its code again, so the
// garbage is collected and the working sets are trimmed again every minute until the level is back
// to normal, except while in voice, where pages read back from disk could make the sound stutter.
import { clearParsed } from '../chat/markdown/parse-cache';
import { messages } from '../chat/timeline/message-store.svelte';
import { NativeBridge } from '../core/bridge';
import { inShell } from '../core/shell';
import { appStore } from './app-store.svelte';

export interface HiddenMemoryDeps {
  onScreen: () => string | null;
  keepOnly: (channelId: string | null) => void;
  dropCaches: () => void;
  collectGarbage: () => void;
  trim: () => void;
  later: (run: () => void) => void;
  /** Runs `run` every `ms` until the answered function is called. */
  every: (ms: number, run: () => void) => () => void;
  /** True while a trim now would do more harm than good (in voice). */
  busy: () => boolean;
}

export const RETRIM_MS = 60_000;

const defaultDeps = (): HiddenMemoryDeps => ({
  onScreen: () => appStore.channelId,
  keepOnly: (channelId) => messages.keepOnly(channelId),
  dropCaches: clearParsed,
  collectGarbage: () => (globalThis as { gc?: () => void }).gc?.(),
  trim: () => {
    if (inShell) NativeBridge.memoryTrim().catch(() => {});
  },
  // After the views have let go of what was dropped.
  later: (run) => setTimeout(run, 0),
  every: (ms, run) => {
    const timer = setInterval(run, ms);
    return () => clearInterval(timer);
  },
  busy: () => false,
});

/** A handler for the shell's "memory-target" event: "low" gives memory back and keeps the working
 *  sets trimmed, anything else keeps all and ends the trimming. */
export function memorySaver(overrides: Partial<HiddenMemoryDeps> = {}): (level: unknown) => void {
  const deps = { ...defaultDeps(), ...overrides };
  let stopTrimming: (() => void) | null = null;
  return (level) => {
    if (level !== 'low') {
      stopTrimming?.();
      stopTrimming = null;
      return;
    }
    deps.keepOnly(deps.onScreen());
    deps.dropCaches();
    deps.later(() => {
      deps.collectGarbage();
      deps.trim();
    });
    // Each collection also ages the code the hidden page no longer runs, which the engine then
    // lets go of.
    stopTrimming ??= deps.every(RETRIM_MS, () => {
      if (deps.busy()) return;
      deps.collectGarbage();
      deps.trim();
    });
  };
}

/** How long after the first frame the start's working sets are trimmed: by then what the engine
 *  read to start and draw once (its code, the fonts, the page's scripts) is mostly done with. */
export const FIRST_PAINT_TRIM_MS = 2000;

/**
 * Trims once, soon after the first frame of whatever the page shows first. The server step and the
 * sign-in form lead to no "ready" (whose own trim comes later), and a program left at one of them
 * would otherwise keep all it read to start.
 */
export function trimAfterFirstPaint(
  trim: () => void,
  frame: (run: () => void) => void = (run) => requestAnimationFrame(() => run()),
  later: (run: () => void, ms: number) => void = (run, ms) => setTimeout(run, ms),
): void {
  // The second frame's callback runs once the first has been drawn.
  frame(() => frame(() => later(trim, FIRST_PAINT_TRIM_MS)));
}
