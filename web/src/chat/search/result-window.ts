// The search panel draws only the results near the visible part of its list; the rest is stood in
// for by empty space of their measured (or estimated) height, so thousands of results cost what a
// screenful does.

/** Height assumed for a result not yet drawn. */
export const ESTIMATE_PX = 96;
/** Drawn beyond the visible part on each side, so scrolling and Tab find the next result in place. */
export const OVERSCAN_PX = 400;
export const OVERSCAN_ITEMS = 3;

export interface ResultWindow {
  start: number;
  end: number;
  /** Space standing in for the results above `start` and from `end` on. */
  before: number;
  after: number;
}

/**
 * The results to draw for a list scrolled `scrollTop` pixels past its top inside a view `viewport`
 * pixels high; `height` gives each result's height with its gap.
 */
export function resultWindow(count: number, height: (index: number) => number, scrollTop: number, viewport: number): ResultWindow {
  let total = 0;
  for (let i = 0; i < count; i++) total += height(i);
  // A list that shrank under its scroll position shows its end.
  const shownTop = Math.max(0, Math.min(scrollTop, total - viewport));
  const top = shownTop - OVERSCAN_PX;
  const bottom = shownTop + Math.max(0, viewport) + OVERSCAN_PX;
  let offset = 0;
  let start = -1;
  let before = 0;
  let end = count;
  let endOffset = 0;
  for (let i = 0; i < count; i++) {
    const h = height(i);
    if (start < 0 && offset + h > top) [start, before] = [i, offset];
    if (start >= 0 && offset >= bottom && end === count) [end, endOffset] = [i, offset];
    offset += h;
  }
  if (start < 0) [start, before] = [count, offset];
  if (end === count) endOffset = offset;
  // A few whole results beyond the edges, however tall they are.
  const from = Math.max(0, Math.min(start, count) - OVERSCAN_ITEMS);
  const to = Math.min(count, Math.max(end, from) + OVERSCAN_ITEMS);
  for (let i = from; i < Math.min(start, count); i++) before -= height(i);
  for (let i = end; i < to; i++) endOffset += height(i);
  return { start: from, end: to, before: Math.max(0, before), after: Math.max(0, offset - endOffset) };
}
