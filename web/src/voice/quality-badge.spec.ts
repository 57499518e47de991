import { describe, expect, it } from 'vitest';
import { QualityBadge } from './quality-badge';

/** Runs ticks of [time, rising, label] and answers the badge after each. */
const run = (ticks: [number, boolean, string | null][]) => {
  const badge = new QualityBadge();
  return ticks.map(([at, rising, label]) => badge.tick(at, rising, label));
};

describe('quality badge', () => {
  it.each<[string, [number, boolean, string | null][], ReturnType<QualityBadge['tick']>[]]>([
    ['rising shows after 800 ms, then full quality for 4 s', [[0, true, '1080p30'], [799, true, '1080p30'], [800, true, '1080p30'], [1000, false, '1080p30'], [4999, false, '1080p30'], [5000, false, '1080p30']], [null, null, 'rising', 'full', 'full', null]],
    ['rising that ends before 800 ms shows nothing at all', [[0, true, '720p30'], [500, false, '720p30'], [1500, false, '720p30']], [null, null, null]],
    ['rising lasts at most 25 s and does not come back while still rising', [[0, true, null], [1000, true, null], [24999, true, null], [25000, true, null], [40000, true, null]], [null, 'rising', 'rising', null, null]],
    ['a new quality label shows full quality', [[0, false, '720p30'], [1000, false, '1080p30'], [4999, false, '1080p30'], [5000, false, '1080p30']], [null, 'full', 'full', null]],
  ])('%s', (_, ticks, badges) => {
    expect(run(ticks)).toEqual(badges);
  });

  it('after the 25 s are over, the end of rising still says full quality', () => {
    expect(run([[0, true, null], [1000, true, null], [30000, true, null], [31000, false, null]])).toEqual([null, 'rising', null, 'full']);
  });
});
