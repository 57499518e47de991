// Slow mode as the composer shows it: my last send per channel and the wait that remains.
import { SvelteMap } from 'svelte/reactivity';

/** When I last sent in each slow-mode channel, for the life of the page. */
export const lastSends = new SvelteMap<string, number>();

/** Whole seconds still to wait, never below 0. */
export function remainingWait(lastSend: number | undefined, slowSeconds: number, now: number): number {
  if (lastSend === undefined || slowSeconds <= 0) return 0;
  return Math.max(0, Math.ceil((lastSend + slowSeconds * 1000 - now) / 1000));
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The slow-mode line: the countdown while I must wait, else the channel's pace. */
export function slowLineText(slowSeconds: number, wait: number, translate: Translate): string {
  if (wait > 0) return translate('rules.composerSlow', { n: wait });
  const time =
    slowSeconds < 60
      ? translate('rules.seconds', { n: slowSeconds })
      : translate('rules.minutes', { n: Math.round(slowSeconds / 6) / 10 });
  return translate('rules.slowActive', { time });
}
