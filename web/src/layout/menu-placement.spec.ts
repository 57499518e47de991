import { describe, expect, it } from 'vitest';
import { placeMenu } from './menu-placement';

const view = { width: 200, height: 150, viewWidth: 1000, viewHeight: 700 };

describe('placeMenu', () => {
  it.each([
    ['where it fits', 100, 100, 100, 100],
    ['off the right edge', 900, 100, 1000 - 200 - 6, 100],
    ['left of the window', -20, 100, 6, 100],
    ['at the bottom edge exactly', 100, 700 - 6 - 150, 100, 544],
    ['one pixel past the bottom', 100, 545, 100, 395],
    ['too high for either side', 100, 100, 100, 100],
  ])('%s', (_name, x, y, left, top) => {
    expect(placeMenu({ ...view, x, y })).toEqual({ left, top });
  });

  it('keeps 6 pixels at the top when it opens upwards from near the top', () => {
    expect(placeMenu({ x: 10, y: 100, width: 200, height: 650, viewWidth: 1000, viewHeight: 700 })).toEqual({ left: 10, top: 6 });
  });

  it('keeps 6 pixels on the left in a window narrower than the menu', () => {
    expect(placeMenu({ x: 50, y: 10, width: 300, height: 50, viewWidth: 200, viewHeight: 700 })).toEqual({ left: 6, top: 10 });
  });
});
