// The timeline renders a window of the cached messages: the newest 80 while at the bottom, widened
// upwards while the reader scrolls back, and at most MAX_RENDERED: far back it ends short of the
// newest and grows again at the bottom as the reader scrolls down.
import { compareIds } from '../../core/ids';
import { isLocal } from './message-list';
import type { ChannelCache } from './message-types';

export const WINDOW = 80;
// Rows come in small steps while the reader scrolls: each step mounts and lays out its rows (and
// drops as many at the other end) within the frame it happens in; 40 at once took frames past 50 ms,
// and 10 still made the slowest frames twice as long as a usual one.
export const WIDEN_BY = 5;
export const KEEP_ABOVE = 5;
// Eight screens or so: more rows would only make every step of the window cost more.
export const MAX_RENDERED = 120;
export const AT_BOTTOM_PX = 40;
export const NEAR_TOP_PX = 300;
export const NEAR_BOTTOM_PX = 300;

// At the bottom, new messages are added below and the rows at the top dropped this many at a time:
// a dropped row moves every row under it in the scroller's layer, so the engine paints and
// rasterises all of them again, where a row added below costs only its own tiles.
export const DROP_BY = 20;

export const bottomStart = (end: number): number => Math.max(0, end - WINDOW);
/** Where the window starts at the bottom, from where it starts now: it keeps its top rows until
 *  DROP_BY more than WINDOW are shown, and shows at least WINDOW. */
export const keptBottomStart = (start: number, end: number): number =>
  end - start >= Math.min(WINDOW, end) && end - start <= WINDOW + DROP_BY ? start : bottomStart(end);
export const widenedStart = (start: number): number => Math.max(0, start - WIDEN_BY);
/** After an older page arrived: its newest few sit above the message that was first before. */
export const startAfterOlder = (added: number): number => Math.max(0, added - KEEP_ABOVE);

export const isAtBottom = (scrollTop: number, clientHeight: number, scrollHeight: number): boolean =>
  scrollHeight - scrollTop - clientHeight < AT_BOTTOM_PX;
export const isNearBottom = (scrollTop: number, clientHeight: number, scrollHeight: number): boolean =>
  scrollHeight - scrollTop - clientHeight < NEAR_BOTTOM_PX;

/** Where the shown range ends: before the hole that a cut of the newest messages left, if any. */
export function shownEnd(entry: ChannelCache): number {
  const cut = entry.cutAfter;
  if (cut === null) return entry.msgs.length;
  let end = 0;
  while (end < entry.msgs.length && !isLocal(entry.msgs[end]) && compareIds(entry.msgs[end].id, cut) <= 0) end++;
  return end;
}

export type NearTop = 'widen' | 'load' | 'none';

export function nearTopStep(start: number, hasMore: boolean, loading: boolean): NearTop {
  if (start > 0) return 'widen';
  return hasMore && !loading ? 'load' : 'none';
}

/** Index of the first of the elements (in document order) whose box reaches below `top`, by halving. */
export function firstReaching(items: ArrayLike<{ getBoundingClientRect(): { bottom: number } }>, top: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].getBoundingClientRect().bottom > top) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}
