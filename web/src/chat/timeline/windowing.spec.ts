import { describe, expect, it } from 'vitest';
import { bottomStart, firstReaching, keptBottomStart, nearTopStep, shownEnd, startAfterOlder, widenedStart } from './windowing';
import { ids, msg } from './fixtures/history';

describe('window of rendered messages', () => {
  it.each([
    [50, 0],
    [80, 0],
    [250, 170],
  ])('at the bottom of %i messages it starts at %i', (count, start) => {
    expect(bottomStart(count)).toBe(start);
  });

  it.each([
    [170, 251, 170, 'keeps its top rows while a new one comes'],
    [170, 270, 170, 'keeps them up to 100 rows'],
    [170, 271, 191, 'drops 21 at once past 100'],
    [0, 50, 0, 'keeps a short list whole'],
    [240, 250, 170, 'widens to 80 a window that shows fewer'],
    [0, 300, 220, 'trims a window widened while scrolled back'],
  ])('at the bottom from start %i with %i messages it starts at %i: %s', (start, end, next) => {
    expect(keptBottomStart(start, end)).toBe(next);
  });

  it.each<[number, boolean, boolean, string]>([
    [41, true, false, 'widen'],
    [0, true, false, 'load'],
    [0, true, true, 'none'],
    [0, false, false, 'none'],
  ])('near the top from start %i (more %s, loading %s): %s', (start, more, loading, step) => {
    expect(nearTopStep(start, more, loading)).toBe(step);
  });

  it('widens by 5 and, after a page, keeps its newest 5 above the old first message', () => {
    expect([widenedStart(41), widenedStart(3)]).toEqual([36, 0]);
    expect([startAfterOlder(50), startAfterOlder(4)]).toEqual([45, 0]);
  });

  it('ends before the hole a cut left, leaving out what arrived after it', () => {
    const list = [...ids(5).map((id) => msg(id)), msg('pending-a', { nonce: 'a' })];
    expect(shownEnd({ msgs: list, hasMore: true, loading: false, error: null, cutAfter: null })).toBe(6);
    expect(shownEnd({ msgs: list, hasMore: true, loading: false, error: null, cutAfter: ids(3)[2] })).toBe(3);
  });
});

describe('firstReaching', () => {
  const boxes = (bottoms: number[]) => bottoms.map((bottom) => ({ getBoundingClientRect: () => ({ bottom }) }));
  it.each([
    [[10, 20, 30, 40], 25, 2],
    [[10, 20, 30, 40], 20, 2],
    [[10, 20, 30, 40], 0, 0],
    [[10, 20, 30, 40], 45, 4],
    [[], 0, 0],
  ])('in %j the first reaching below %i is at %i', (bottoms, top, index) => {
    expect(firstReaching(boxes(bottoms), top)).toBe(index);
  });
});
