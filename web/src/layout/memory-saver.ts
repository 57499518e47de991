// What the page gives back while the window is hidden with the memory saver on (the shell then
// sets the memory target "low"): the message pages of every channel not on screen and the parsed
// message trees, then a garbage collection, which the shell lets its own page ask for, so that the
// freed memory leaves the engine's heap, and last a trim of the program's working sets. The channel on screen stays as it is, so showing the
// window again shows it at once, without loading anything.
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
}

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
});

/** Handles the shell's "memory-target" event: "low" gives memory back, anything else keeps all. */
export function onMemoryTarget(level: unknown, overrides: Partial<HiddenMemoryDeps> = {}): void {
  if (level !== 'low') return;
  const deps = { ...defaultDeps(), ...overrides };
  deps.keepOnly(deps.onScreen());
  deps.dropCaches();
  deps.later(() => {
    deps.collectGarbage();
    deps.trim();
  });
}
