// The microphone test's level meter as a rule: where the bar ends, its colour and the threshold mark.
import type { MeterReport } from '../voice/mic-pipeline';

const FLOOR_DB = -80;

/** The share of the bar's width, in percent, that a level in dB fills. */
export function meterFill(db: number): number {
  if (!Number.isFinite(db)) return 0;
  return Math.min(100, Math.max(0, ((db - FLOOR_DB) / -FLOOR_DB) * 100));
}

export interface MeterView {
  fill: number;
  /** The gate passes sound: the bar shows the success colour, else the warning colour. */
  open: boolean;
  /** Where the threshold mark sits (percent), or null when no mark shows. */
  mark: number | null;
}

export interface MeterPrefs {
  mode: 'vad' | 'ptt';
  vadAuto: boolean;
  vadThreshold: number;
}

/** The bar for the last report (none yet: empty); the mark only in voice-activity mode. */
export function meterView(report: MeterReport | null, prefs: MeterPrefs): MeterView {
  const fill = report ? meterFill(report.level) : 0;
  const open = report?.open === true;
  if (prefs.mode !== 'vad') return { fill, open, mark: null };
  // The automatic threshold is the gate's own, known only from its reports.
  const threshold = prefs.vadAuto ? report?.threshold : prefs.vadThreshold;
  return { fill, open, mark: threshold === undefined ? null : meterFill(threshold) };
}
