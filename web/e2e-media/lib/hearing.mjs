// What the media tests hear: the harness page's reading of another participant, and the real
// program's audio output (the services' null sink, recorded with parec) analysed for a tone.
import { programOutput, toneShare } from '../../../testing/program/lib/tone.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A reading of the harness page that holds the tone `hz`. */
export const tone = (hz) => (h) => Math.abs(h.peakHz - hz) <= 12 && h.peakDb > -60;
export const silence = (h) => h.rms < 0.001;

/** What the page in `tab` hears of `identity` once `check` holds, or the last reading after `ms`. */
export async function pageHears(tab, identity, check, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await tab.evaluate(() => window.voiceCheck.heard()))[identity];
    if (last && check(last)) return last;
    await sleep(100);
  }
  return last;
}

/** The share of the tone `hz` in the program's output once it passes one half, or the last after `ms`. */
export async function programPlays(hz, ms = 20_000) {
  const end = Date.now() + ms;
  let share = 0;
  while (Date.now() < end) {
    share = toneShare(await programOutput(), hz);
    if (share > 0.5) return share;
  }
  return share;
}
