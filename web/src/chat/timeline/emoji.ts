// The fixed reaction list and how the arrow keys move through its grid of 8 columns.
export const EMOJI = [
  '👍', '👎', '❤️', '😂', '😮', '😢', '😡', '🎉', '🔥', '👀',
  '🙏', '👏', '💯', '✅', '❌', '🤔', '😅', '😎', '🥳', '😴',
  '🤯', '🙈', '💀', '😭', '🥲', '😁', '😇', '🤝', '💪', '🫡',
  '🍕', '🍺', '☕', '🎮', '🏆', '⭐', '💡', '⚡', '🚀', '🐐',
] as const;

export const COLUMNS = 8;

const STEPS = new Map<string, number>([
  ['ArrowRight', 1],
  ['ArrowLeft', -1],
  ['ArrowDown', COLUMNS],
  ['ArrowUp', -COLUMNS],
]);

/** The index the key moves to, clamped to the list; nothing for other keys. */
export function moveIndex(index: number, key: string, count: number = EMOJI.length): number | undefined {
  const step = STEPS.get(key);
  if (step === undefined) return undefined;
  return Math.min(count - 1, Math.max(0, index + step));
}

// The picker's outer size: 8 columns and 5 rows of 32-pixel buttons, 2-pixel gaps, 8-pixel padding.
export const PICKER_WIDTH = 8 * 32 + 7 * 2 + 16;
export const PICKER_HEIGHT = 5 * 32 + 4 * 2 + 16;
const GAP = 4;

/**
 * Where the picker opens for a trigger at the given box: below it, right edges aligned, or above it
 * when the window has no room below; always inside the window.
 */
export function pickerPlace(
  trigger: { left: number; right: number; top: number; bottom: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const below = trigger.bottom + GAP;
  const top = below + PICKER_HEIGHT <= view.height ? below : Math.max(GAP, trigger.top - GAP - PICKER_HEIGHT);
  const left = Math.min(Math.max(GAP, trigger.right - PICKER_WIDTH), Math.max(GAP, view.width - GAP - PICKER_WIDTH));
  return { left, top };
}
