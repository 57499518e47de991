// The quality badge of a large stream tile: "improving" shortly after the stream starts rising
// (and for a limited time only), "full quality" for a few seconds when rising ends after that
// badge was shown, or when the sharer's quality label changes while the tile is shown.

export const RISING_AFTER_MS = 800;
export const RISING_AT_MOST_MS = 25000;
export const FULL_FOR_MS = 4000;

export type Badge = 'rising' | 'full' | null;

export class QualityBadge {
  private risingSince: number | null = null;
  private risingShown = false;
  private fullUntil = 0;
  private label: string | null = null;

  /** The badge to show now, given whether the stream rises and its current quality label. */
  tick(now: number, rising: boolean, label: string | null): Badge {
    if (rising) this.risingSince ??= now;
    else {
      if (this.risingShown) this.fullUntil = now + FULL_FOR_MS;
      this.risingSince = null;
      this.risingShown = false;
    }
    if (label !== null) {
      if (this.label !== null && label !== this.label) this.fullUntil = now + FULL_FOR_MS;
      this.label = label;
    }
    const since = this.risingSince === null ? null : now - this.risingSince;
    if (since !== null && since >= RISING_AFTER_MS && since < RISING_AT_MOST_MS) {
      this.risingShown = true;
      return 'rising';
    }
    return now < this.fullUntil ? 'full' : null;
  }
}
