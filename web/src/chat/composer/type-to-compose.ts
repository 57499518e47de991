// A character typed while nothing that takes text has the focus belongs to the message being
// written: after a click on a channel in the list, typing goes on in the composer.

type Keys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey' | 'isComposing' | 'defaultPrevented'>;

// Places that take keys themselves: fields, dialogs (the emoji picker, the quick switcher) and menus.
const OWN_KEYS = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], dialog, [role="dialog"], [role="menu"]';
// Space activates these; it is not the start of a message.
const PRESSABLE = 'button, a[href], summary, [role="button"], [role="menuitem"], [role="tab"], [role="checkbox"], [role="switch"]';

/** Whether this key press, with `active` focused, should move the focus to the composer first. */
export function startsMessage(event: Keys, active: Element | null): boolean {
  // Ctrl, Alt and the Windows key make shortcuts (the quick switcher, moving between channels).
  if (event.defaultPrevented || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return false;
  if ([...event.key].length !== 1) return false;
  if (active === null) return true;
  if (active.closest(OWN_KEYS)) return false;
  return event.key !== ' ' || active.closest(PRESSABLE) === null;
}

// What lies over the chat and takes the keys: open dialogs and sheets, pickers, the context menu.
const OVER_CHAT = 'dialog[open], [role="dialog"], [role="menu"]';

/**
 * Whether keys typed elsewhere may come to this text area: it is drawn, and nothing lies over it
 * (the settings page, a sheet or dialog, a menu). Under the settings page a message would go to a
 * channel the user cannot see.
 */
export function composerReachable(area: HTMLElement, settingsOpen: boolean): boolean {
  if (settingsOpen || !area.isConnected || area.ownerDocument.querySelector(OVER_CHAT) !== null) return false;
  return typeof area.checkVisibility !== 'function' || area.checkVisibility({ visibilityProperty: true });
}
