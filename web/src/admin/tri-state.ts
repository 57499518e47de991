// The three-way override control's order and its arrow keys, which stop at the ends.
import type { OverrideState } from '../chat/channelRules';

export const TRI_STATES: readonly OverrideState[] = ['deny', 'inherit', 'allow'];

/** The state an arrow key selects from the current one; null for other keys. */
export function triStep(key: string, current: OverrideState): OverrideState | null {
  const step = key === 'ArrowRight' || key === 'ArrowDown' ? 1 : key === 'ArrowLeft' || key === 'ArrowUp' ? -1 : 0;
  if (step === 0) return null;
  const index = Math.min(TRI_STATES.length - 1, Math.max(0, TRI_STATES.indexOf(current) + step));
  return TRI_STATES[index];
}
