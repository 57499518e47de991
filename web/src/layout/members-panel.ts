/** Below this inner width the member list follows a flag of the window, not the saved setting. */
export const NARROW_BELOW = 1100;

export const isNarrow = (width: number): boolean => width < NARROW_BELOW;

export function membersShown(width: number, localFlag: boolean, setting: boolean): boolean {
  return isNarrow(width) ? localFlag : setting;
}
