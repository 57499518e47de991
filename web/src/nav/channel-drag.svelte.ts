// Drag and drop in the channel list: what is being dragged, where its drop mark shows, and the move
// that a drop makes. A channel goes before or after a channel, or into a category; a category goes
// before or after a category.
import type { ChannelMove } from './channel-move';

export interface DragItem {
  id: string;
  category: boolean;
}
export type DropSpot = 'before' | 'after' | 'into';

/** Where a drop over the target would land, by the pointer's half of it; null where nothing fits. */
export function dropSpot(dragged: DragItem, target: DragItem, upperHalf: boolean): DropSpot | null {
  if (dragged.id === target.id) return null;
  if (target.category && !dragged.category) return 'into';
  if (target.category !== dragged.category) return null;
  return upperHalf ? 'before' : 'after';
}

export function dropMove(dragged: DragItem, target: DragItem, spot: DropSpot): ChannelMove {
  if (spot === 'into') return { id: dragged.id, into: target.id };
  if (dragged.category) return { id: dragged.id, category: target.id, after: spot === 'after' };
  return { id: dragged.id, before: target.id, after: spot === 'after' };
}

export class ChannelDrag {
  item = $state<DragItem | null>(null);
  mark = $state<{ id: string; spot: DropSpot } | null>(null);

  start(item: DragItem): void {
    this.item = item;
    this.mark = null;
  }

  /** Marks the spot under the pointer; true when a drop is possible there. */
  over(target: DragItem, upperHalf: boolean): boolean {
    const spot = this.item ? dropSpot(this.item, target, upperHalf) : null;
    this.mark = spot ? { id: target.id, spot } : null;
    return spot !== null;
  }

  leave(target: DragItem): void {
    if (this.mark?.id === target.id) this.mark = null;
  }

  spotOf(id: string): DropSpot | null {
    return this.mark?.id === id ? this.mark.spot : null;
  }

  /** The move of a drop on the target, or null; the drag ends either way. */
  drop(target: DragItem, upperHalf: boolean): ChannelMove | null {
    const item = this.item;
    const spot = item ? dropSpot(item, target, upperHalf) : null;
    this.end();
    return item && spot ? dropMove(item, target, spot) : null;
  }

  end(): void {
    this.item = null;
    this.mark = null;
  }
}

/** Whether a pointer at clientY lies in the upper half of the element. */
export function inUpperHalf(element: Element, clientY: number): boolean {
  const box = element.getBoundingClientRect();
  return clientY < box.top + box.height / 2;
}

const upperHalf = (event: DragEvent): boolean => event.currentTarget instanceof Element && inUpperHalf(event.currentTarget, event.clientY);

/** The drag events of one entry or header: it can be dragged, and dropped on. */
export function dragHandlers(drag: ChannelDrag, item: DragItem, onMove: (move: ChannelMove) => void) {
  return {
    draggable: 'true' as const,
    ondragstart(event: DragEvent) {
      drag.start(item);
      event.dataTransfer?.setData('text/plain', item.id);
      if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    },
    ondragover(event: DragEvent) {
      if (drag.over(item, upperHalf(event))) event.preventDefault();
    },
    ondragleave() {
      drag.leave(item);
    },
    ondrop(event: DragEvent) {
      event.preventDefault();
      const move = drag.drop(item, upperHalf(event));
      if (move) onMove(move);
    },
    ondragend() {
      drag.end();
    },
  };
}
