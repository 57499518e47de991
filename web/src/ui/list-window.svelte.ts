// A long list of rows of one height draws only the rows in view of its scrolling box (and a few
// around them); spacers above and below keep its full height, so the scroll bar, the scroll position
// and scrolling to an entry behave as with every row drawn. Tab moves on to the next drawn row, whose
// focus scrolls it into view, and the window follows.
import { untrack } from 'svelte';

/** Rows drawn before the list has been measured: about a screenful. */
const FIRST_ROWS = 30;
/** Rows drawn beyond each edge of the view. */
const OVERSCAN = 6;

export interface Range {
  first: number;
  end: number;
}

/**
 * The rows of a list `count` long, each `pitch` pixels from the next, that a view of `height`
 * pixels sees when the list's top lies `offset` pixels above the view's top (negative: below it).
 */
export function rowsInView(count: number, pitch: number, offset: number, height: number, overscan = OVERSCAN): Range {
  if (count === 0 || pitch <= 0) return { first: 0, end: 0 };
  const first = Math.max(0, Math.min(count, Math.floor(offset / pitch) - overscan));
  const end = Math.max(first, Math.min(count, Math.ceil((offset + height) / pitch) + overscan));
  return { first, end };
}

function scrollingBox(node: HTMLElement): HTMLElement | null {
  for (let at = node.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  return null;
}

export class ListWindow {
  // Unclamped, so that rows added later show without a new measurement.
  private range = $state<Range>({ first: 0, end: FIRST_ROWS });
  // Without layout (no scrolling box, or one of no height) every row is drawn.
  private all = $state(false);

  /** `count` reads the list's length; `pitch` is a row's height plus the gap to the next. */
  constructor(
    private readonly count: () => number,
    private readonly pitch: number,
  ) {}

  get first(): number {
    return this.all ? 0 : Math.min(this.range.first, this.count());
  }

  get end(): number {
    return this.all ? this.count() : Math.min(this.range.end, this.count());
  }

  /** Room above the drawn rows. */
  get before(): number {
    return this.first * this.pitch;
  }

  /** Room below the drawn rows. */
  get after(): number {
    return Math.max(0, this.count() - this.end) * this.pitch;
  }

  /** The drawn part of the list. */
  slice<T>(items: readonly T[]): T[] {
    return items.slice(this.first, this.end);
  }

  /** For `{@attach}` on the list element: follows its scrolling box's scroll position and size. */
  attach = (list: HTMLElement) => {
    const box = scrollingBox(list);
    if (!box) return void (this.all = true);
    const update = () => {
      this.all = box.clientHeight === 0;
      if (this.all) return;
      const offset = box.getBoundingClientRect().top - list.getBoundingClientRect().top;
      const next = rowsInView(Number.MAX_SAFE_INTEGER, this.pitch, offset, box.clientHeight);
      if (next.first !== this.range.first || next.end !== this.range.end) this.range = next;
    };
    // Measured once now without tracking: the attachment must not run again when the window moves.
    untrack(update);
    box.addEventListener('scroll', update, { passive: true });
    const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    sizes?.observe(box);
    return () => {
      box.removeEventListener('scroll', update);
      sizes?.disconnect();
    };
  };
}
