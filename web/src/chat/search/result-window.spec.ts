import { describe, expect, it } from 'vitest';
import { OVERSCAN_ITEMS, resultWindow } from './result-window';

const sum = (from: number, to: number, height: (i: number) => number) => {
  let total = 0;
  for (let i = from; i < to; i++) total += height(i);
  return total;
};

describe('resultWindow', () => {
  const uneven = (i: number) => 60 + ((i * 37) % 140);
  const cases: [string, number, (i: number) => number, number, number][] = [
    ['the top of a long list', 10_000, () => 100, 0, 600],
    ['the middle of a long list', 10_000, () => 100, 500_000, 600],
    ['results of uneven height', 10_000, uneven, 300_000, 800],
    ['the very end', 10_000, uneven, 10_000_000, 800],
    ['a short list', 4, () => 100, 0, 600],
    ['no results', 0, () => 100, 0, 600],
  ];
  for (const [name, count, height, scrollTop, viewport] of cases) {
    it(`draws what can be seen and stands in for the rest: ${name}`, () => {
      const { start, end, before, after } = resultWindow(count, height, scrollTop, viewport);
      const total = sum(0, count, height);
      expect(before + sum(start, end, height) + after).toBe(total);
      expect(before).toBe(sum(0, start, height));
      // Everything between the visible edges is drawn.
      const visibleTop = Math.min(scrollTop, Math.max(0, total - viewport));
      expect(before).toBeLessThanOrEqual(visibleTop);
      expect(total - after).toBeGreaterThanOrEqual(Math.min(total, visibleTop + viewport));
      expect(end - start).toBeLessThanOrEqual(Math.min(count, 40));
    });
  }

  it('keeps a few whole results beyond each edge for Tab to land on', () => {
    const { start, end } = resultWindow(1000, () => 5000, 50_000, 600);
    // Result 9 reaches into the margin above the view, result 10 fills the view.
    expect([start, end]).toEqual([9 - OVERSCAN_ITEMS, 11 + OVERSCAN_ITEMS]);
  });
});
