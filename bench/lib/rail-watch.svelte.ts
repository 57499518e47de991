// What the space rail reads, without its elements: one marker per space button, each a derived
// value read by an effect, as the rail's blocks do; `flush` runs what a change woke up.
import { flushSync } from 'svelte';

interface Marked {
  spaceUnread(spaceId: string, selected?: string | null): { unread: boolean; mentions: number };
  selectedIn?(spaceId: string): string | null;
}

export function watchRail(store: Marked, spaceIds: string[]): { flush: () => void; pills: () => number; stop: () => void } {
  let pills = 0;
  const stop = $effect.root(() => {
    for (const id of ['@me', ...spaceIds]) {
      // As the rail's blocks do; a store without `selectedIn` reads the selection in `spaceUnread`.
      const selected = $derived(store.selectedIn?.(id));
      const marks = $derived(selected === undefined ? store.spaceUnread(id) : store.spaceUnread(id, selected));
      $effect.pre(() => {
        if (marks.unread || marks.mentions > 0) pills++;
      });
    }
  });
  flushSync();
  return { flush: flushSync, pills: () => pills, stop };
}
