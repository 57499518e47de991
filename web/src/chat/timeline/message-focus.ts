// The timeline as one stop of the Tab key: one message at a time can take the focus from Tab (its
// tab index 0, every other message's -1), the arrow keys, Home and End move it between messages,
// Tab goes on into that message's own controls and then past the list, and the context-menu key
// or Shift+F10 opens the menu of whatever has the focus. The rows are left as they render: the
// list's own handlers do all of it, so that a row costs nothing more to mount.

export const MESSAGE = 'article[data-message-id]';
const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable=""], [contenteditable="true"]';

/** The index the key moves the focus to among `count` messages, or null for another key. */
export function messageStep(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  if (key === 'ArrowUp') return Math.max(0, index - 1);
  if (key === 'ArrowDown') return Math.min(count - 1, index + 1);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

export const opensMenu = (e: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>) =>
  !e.ctrlKey && !e.altKey && !e.metaKey && (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey));

const shown = (el: HTMLElement) => (typeof el.checkVisibility === 'function' ? el.checkVisibility({ visibilityProperty: true }) : true);

/** What Tab reaches in the document, in its order. */
export function tabStops(doc: Document): HTMLElement[] {
  return [...doc.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.closest('[inert]') === null && shown(el),
  );
}

/**
 * Where Tab (or Shift+Tab, `back`) from `from` in the message `message` goes, when that is not
 * where the browser would take it: the browser walks into the controls of the messages around, the
 * list instead ends after the controls of its one message. Null: the browser's own step is right.
 */
export function tabTarget(stops: HTMLElement[], from: HTMLElement, message: HTMLElement, list: HTMLElement, back: boolean): HTMLElement | null {
  const at = stops.indexOf(from);
  if (at < 0) return null;
  const next = stops[back ? at - 1 : at + 1];
  if (next === undefined || message.contains(next) || !list.contains(next)) return null;
  if (back) {
    for (let i = at - 1; i >= 0; i--) if (!list.contains(stops[i])) return stops[i];
  } else {
    for (let i = at + 1; i < stops.length; i++) if (!list.contains(stops[i])) return stops[i];
  }
  return null;
}

const keyboardFocus = (el: Element) => {
  try {
    return el.matches(':focus-visible');
  } catch {
    return true; // an engine that cannot tell: treat the focus as the keyboard's
  }
};

/** How the list grows at its ends, for a step past the first or last message it renders. */
export interface MessageWindow {
  /** Renders older messages above the first (a wider window, or an older page). */
  older: () => Promise<unknown>;
  /** Renders newer messages below the last, when the window ends short of them. */
  newer: () => Promise<unknown>;
  /** Shows the newest messages (End goes there). */
  present: () => Promise<unknown>;
}

/** The roving focus of one list of messages; `settle` runs after each change of the rendered rows. */
export class MessageFocus {
  // The message the focus was last on, by id (its row may be rendered again as another element);
  // null until a message had the focus.
  private focusedId: string | null = null;
  // The message whose tab index is 0.
  private stop: HTMLElement | null = null;
  // The focus is on a message or its controls, or was when that row went away (the window moved
  // on): then it goes to the message that takes its place.
  private inside = false;
  // The focus is being moved by this list itself: no redirection then.
  private moving = false;
  private steps: Promise<void> = Promise.resolve();

  constructor(
    private readonly list: HTMLElement,
    private readonly window: MessageWindow,
  ) {}

  private messages(): HTMLElement[] {
    return [...this.list.querySelectorAll<HTMLElement>(MESSAGE)];
  }

  private mark(message: HTMLElement) {
    if (this.stop && this.stop !== message) this.stop.tabIndex = -1;
    message.tabIndex = 0;
    this.stop = message;
  }

  private moveTo(message: HTMLElement | undefined, options?: FocusOptions) {
    if (!message) return;
    this.moving = true;
    try {
      message.focus(options);
    } finally {
      this.moving = false;
    }
  }

  private byId(id: string | null): HTMLElement | undefined {
    return id === null ? undefined : this.messages().find((m) => m.dataset.messageId === id);
  }

  /** The newest message on screen, for a focus that comes to the list before any message had it. */
  private newestOnScreen(): HTMLElement | undefined {
    const all = this.messages();
    const view = this.list.closest<HTMLElement>('[data-timeline-scroller]')?.getBoundingClientRect();
    const onScreen = view
      ? all.filter((m) => {
          const box = m.getBoundingClientRect();
          return box.top < view.bottom && box.bottom > view.top;
        })
      : [];
    return onScreen.at(-1) ?? all.at(-1);
  }

  /** After the rows changed: one message keeps the Tab stop, and a focus lost with its row comes back. */
  settle() {
    if (this.stop?.isConnected && (this.focusedId === null || this.stop.dataset.messageId === this.focusedId)) return;
    const message = this.byId(this.focusedId) ?? this.messages().at(-1);
    if (!message) return;
    this.mark(message);
    const doc = this.list.ownerDocument;
    if (this.inside && doc.activeElement === doc.body) this.moveTo(message, { preventScroll: true });
  }

  focusin = (event: FocusEvent) => {
    const target = event.target as HTMLElement;
    const message = target.closest<HTMLElement>(MESSAGE);
    if (!message) return;
    this.inside = true;
    const from = event.relatedTarget as Node | null;
    // Tab from before or after the list lands on the first or last control in it, whichever message
    // that is: the focus goes on to the message of the Tab stop itself instead.
    if (!this.moving && (from === null || !this.list.contains(from)) && keyboardFocus(target)) {
      const stop = this.byId(this.focusedId) ?? this.newestOnScreen();
      if (stop && stop !== target) {
        this.focusedId = stop.dataset.messageId ?? null;
        this.mark(stop);
        this.moveTo(stop);
        return;
      }
    }
    this.focusedId = message.dataset.messageId ?? null;
    this.mark(message);
  };

  focusout = (event: FocusEvent) => {
    const target = event.target as HTMLElement;
    const to = event.relatedTarget as Node | null;
    if (to !== null) {
      this.inside = this.list.contains(to);
      return;
    }
    // Nowhere: a press outside anything focusable, or the row went away.
    queueMicrotask(() => {
      this.inside = !target.isConnected;
    });
  };

  keydown = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    const message = target.closest<HTMLElement>(MESSAGE);
    if (!message) return;
    // A picker or another small dialog inside a message takes its own keys.
    if (target.closest('[role="dialog"]') !== null) return;
    if (opensMenu(event)) {
      event.preventDefault();
      openMenuOf(target);
      return;
    }
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      const to = tabTarget(tabStops(this.list.ownerDocument), target, message, this.list, event.shiftKey);
      if (to) {
        event.preventDefault();
        to.focus();
      }
      return;
    }
    if (target !== message || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    if (messageStep(event.key, 0, 1) === null) return;
    event.preventDefault();
    // In turn: a step at the edge of what is rendered waits for the window to grow there, and the
    // steps pressed meanwhile go on from where it ends.
    const key = event.key;
    // A step whose page failed to come ends there; the list shows the failure itself.
    this.steps = this.steps.then(() => this.step(key)).catch(() => undefined);
  };

  private async step(key: string) {
    const active = this.list.ownerDocument.activeElement;
    const message = active instanceof HTMLElement && active.matches(MESSAGE) && this.list.contains(active) ? active : null;
    if (!message) return;
    if (key === 'End') {
      await this.window.present();
      this.moveTo(this.messages().at(-1));
      return;
    }
    let all = this.messages();
    let next = messageStep(key, all.indexOf(message), all.length);
    if (next === all.indexOf(message) && (key === 'ArrowUp' || key === 'ArrowDown')) {
      await (key === 'ArrowUp' ? this.window.older() : this.window.newer());
      all = this.messages();
      next = messageStep(key, all.indexOf(message), all.length);
    }
    if (next !== null && all[next] !== message) this.moveTo(all[next]);
  }
}

/** Opens the context menu of the element as a right click on it would, at its lower left corner. */
function openMenuOf(target: HTMLElement) {
  const box = target.getBoundingClientRect();
  const x = Math.round(box.left + Math.min(24, box.width / 2));
  const y = Math.round(Math.min(box.bottom, box.top + 32));
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));
}
