export type Shortcut = 'quickSwitcher' | 'settings' | 'previousChannel' | 'nextChannel';

type Keys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

/** The global shortcut a key press means, if any (only used while signed in). */
export function shortcutFor(e: Keys): Shortcut | null {
  if (e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey) {
    if (e.key === 'k' || e.key === 'K') return 'quickSwitcher';
    if (e.key === ',') return 'settings';
    return null;
  }
  if (e.altKey && !e.ctrlKey && !e.shiftKey) {
    if (e.key === 'ArrowUp') return 'previousChannel';
    if (e.key === 'ArrowDown') return 'nextChannel';
  }
  return null;
}

export function opensSearch(e: Keys): boolean {
  return e.ctrlKey && !e.shiftKey && !e.altKey && (e.key === 'f' || e.key === 'F');
}

/**
 * Whether something lies over the signed-in layout and takes the keys: the settings page or a
 * modal dialog (a sheet, the quick switcher, the image viewer). Shortcuts of the layout then leave
 * it alone: a channel switched or a message acknowledged under it would happen unseen.
 */
export function layoutCovered(doc: Document, settingsOpen: boolean): boolean {
  return settingsOpen || doc.querySelector('dialog[open]') !== null;
}
