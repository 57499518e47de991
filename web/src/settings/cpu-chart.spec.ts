import { describe, expect, it } from 'vitest';
import { addSample, average, cpuChartLine, cpuChartPoints, formatShare } from './cpu-chart';

describe('cpuChartPoints', () => {
  it('plots 30 calm samples at the floor of the 5 % scale', () => {
    const points = cpuChartPoints(Array(30).fill(1));
    expect(points[0]).toEqual({ x: 0, y: expect.closeTo(16.4, 10) });
    expect(points[29].x).toBe(100);
    expect(points[29].y).toBeCloseTo(16.4, 10);
    expect(points[1].x).toBeCloseTo(100 / 29, 10);
  });

  it.each([
    ['the largest sample sets the scale above 5', [10, 40, 20], [20 - 4.5, 2, 11]],
    ['an idle program lies on the base line', [0, 0], [20, 20]],
    ['5 reaches the top of the scale', [5, 2.5], [2, 11]],
  ])('%s', (_, samples, ys) => {
    expect(cpuChartPoints(samples).map((p) => p.y)).toEqual(ys.map((y) => expect.closeTo(y, 10)));
  });

  it('places the points by their index among 30, not by how many there are yet', () => {
    expect(cpuChartLine([1, 1, 1])).toBe('0,16.4 3.45,16.4 6.9,16.4');
  });
});

describe('samples', () => {
  it('keeps the last 30', () => {
    let samples: number[] = [];
    for (let i = 1; i <= 32; i++) samples = addSample(samples, i);
    expect(samples).toHaveLength(30);
    expect(samples[0]).toBe(3);
    expect(samples[29]).toBe(32);
  });

  it('averages what it has, nothing before the first', () => {
    expect(average([])).toBeNull();
    expect(average([1, 2, 6])).toBe(3);
  });
});

describe('formatShare', () => {
  it.each<[number | null | undefined, string, string]>([
    [3, 'en', '3.0 %'],
    [12.345, 'en', '12.3 %'],
    [0.05, 'en', '0.1 %'],
    [100, 'en', '100.0 %'],
    [3.25, 'de', '3,3 %'],
    [null, 'en', '–'],
    [undefined, 'en', '–'],
    [Number.NaN, 'en', '–'],
  ])('%s in %s → %s', (value, language, text) => {
    expect(formatShare(value, language)).toBe(text);
  });
});
