// Text area edits that keep the browser's own undo history where it lets us.

/**
 * Replaces a range with the document's insert-text command, so that the browser's undo covers it;
 * where that command is refused the value is set directly. Answers the new value and caret.
 */
export function replaceRange(area: HTMLTextAreaElement, start: number, end: number, replacement: string): { value: string; caret: number } {
  area.focus();
  area.setSelectionRange(start, end);
  let inserted = false;
  try {
    inserted = typeof document.execCommand === 'function' && document.execCommand('insertText', false, replacement);
  } catch {
    inserted = false;
  }
  const caret = start + replacement.length;
  if (!inserted) {
    area.value = area.value.slice(0, start) + replacement + area.value.slice(end);
    area.setSelectionRange(caret, caret);
  }
  return { value: area.value, caret };
}

/** Grows the text area with its content, up to a share of the window's height. */
export function growToFit(area: HTMLTextAreaElement, share = 0.4): void {
  area.style.height = 'auto';
  area.style.height = `${Math.min(area.scrollHeight, Math.round(window.innerHeight * share))}px`;
}
