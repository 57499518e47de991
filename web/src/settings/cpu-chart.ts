// The performance pane's processor figures: the last samples, their line chart and average, and the
// share written with exactly one decimal.

export const CPU_SAMPLES = 30;
export const CHART_WIDTH = 100;
export const CHART_HEIGHT = 20;
// A calm program would otherwise fill the chart's height with noise of a fraction of a percent.
const MIN_SCALE = 5;
const PLOT_HEIGHT = 18;

export interface ChartPoint {
  x: number;
  y: number;
}

/** The samples with `value` added, keeping the last 30. */
export function addSample(samples: readonly number[], value: number): number[] {
  return [...samples, value].slice(-CPU_SAMPLES);
}

/** Each sample's place in the 100 × 20 chart, scaled to the largest sample but at least 5 %. */
export function cpuChartPoints(samples: readonly number[]): ChartPoint[] {
  const max = Math.max(MIN_SCALE, ...samples);
  return samples.map((value, index) => ({
    x: (index / (CPU_SAMPLES - 1)) * CHART_WIDTH,
    y: CHART_HEIGHT - (value / max) * PLOT_HEIGHT,
  }));
}

/** The points as an SVG polyline's `points` attribute. */
export function cpuChartLine(samples: readonly number[]): string {
  const round = (n: number) => Math.round(n * 100) / 100;
  return cpuChartPoints(samples)
    .map(({ x, y }) => `${round(x)},${round(y)}`)
    .join(' ');
}

export function average(samples: readonly number[]): number | null {
  if (samples.length === 0) return null;
  return samples.reduce((sum, value) => sum + value, 0) / samples.length;
}

/** A share as a number with exactly one decimal and " %", or "–" when unknown. */
export function formatShare(value: number | null | undefined, language = 'en'): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '–';
  const number = new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(value);
  return `${number} %`;
}
