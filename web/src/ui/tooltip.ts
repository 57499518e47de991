// One tooltip element for the whole page, made at first use and reused: a show only sets its text,
// a flag and a transform.

export type TipPlacement = 'bottom' | 'top' | 'right';

const DELAY_MS = 600;
const GAP = 6;
const RIGHT_GAP = 10;
const EDGE = 6;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a tooltip of the given size goes beside an element, kept 6 pixels inside the window. */
export function tipPosition(
  anchor: Box,
  tip: { width: number; height: number },
  placement: TipPlacement,
  view: { width: number; height: number },
): { x: number; y: number } {
  const centreX = anchor.left + anchor.width / 2 - tip.width / 2;
  let x: number;
  let y: number;
  if (placement === 'right') {
    x = anchor.left + anchor.width + RIGHT_GAP;
    y = anchor.top + anchor.height / 2 - tip.height / 2;
  } else if (placement === 'top') {
    x = centreX;
    y = anchor.top - GAP - tip.height;
  } else {
    x = centreX;
    y = anchor.top + anchor.height + GAP;
  }
  x = Math.max(EDGE, Math.min(x, view.width - tip.width - EDGE));
  y = Math.max(EDGE, Math.min(y, view.height - tip.height - EDGE));
  return { x: Math.round(x), y: Math.round(y) };
}

let element: HTMLDivElement | null = null;

function tipElement(): HTMLDivElement {
  if (element && element.isConnected) return element;
  element = document.createElement('div');
  element.className = 'qm-tooltip';
  element.setAttribute('role', 'tooltip');
  document.body.appendChild(element);
  return element;
}

// The anchor whose text shows, and what hides it once the pointer is elsewhere.
let owner: HTMLElement | null = null;
// Shows that wait for their delay, each with what cancels it.
const pending = new Set<() => void>();
let watching: ReturnType<typeof setTimeout> | null = null;
const WATCH_MS = 50;

function hide(): void {
  element?.classList.remove('shown');
  owner = null;
  if (watching !== null) clearTimeout(watching);
  watching = null;
  document.removeEventListener('pointerover', strayed, true);
  window.removeEventListener('blur', hide);
  document.removeEventListener('scroll', hide, true);
}

// An anchor that moves, is covered or is disabled under the pointer never hears its pointerleave;
// the pointer arriving anywhere else still hides the text.
function strayed(event: Event): void {
  if (owner && !(event.target instanceof Node && owner.contains(event.target)) && !owner.matches(':focus-visible')) hide();
}

const sameBox = (a: DOMRect, b: DOMRect) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

// The text stands beside its anchor only while the anchor stands where it was: one that leaves the
// page, moves (a new space pushes the rail's "+" down) or changes size takes the text with it.
function follow(node: HTMLElement, placed: DOMRect): void {
  watching = setTimeout(function check() {
    watching = null;
    if (owner !== node) return;
    if (!node.isConnected || !sameBox(node.getBoundingClientRect(), placed)) hide();
    else watching = setTimeout(check, WATCH_MS);
  }, WATCH_MS);
}

// A dialog that closes puts the focus back on what opened it: no reader asked for that text, and
// nothing else would take it away until the focus moves on.
function dialogClosed(): void {
  for (const cancel of [...pending]) cancel();
  hide();
}

let listening = false;
function listenForDialogs(): void {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  // Capture: a dialog's close event does not bubble.
  document.addEventListener('close', dialogClosed, true);
}

export type TipOptions = string | { text: string; placement?: TipPlacement } | null | undefined;

function read(options: TipOptions): { text: string; placement: TipPlacement } {
  if (!options) return { text: '', placement: 'bottom' };
  if (typeof options === 'string') return { text: options, placement: 'bottom' };
  return { text: options.text, placement: options.placement ?? 'bottom' };
}

/** Svelte action: shows the text 600 ms after pointer entry or focus. */
export function tooltip(node: HTMLElement, options: TipOptions) {
  let current = read(options);
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pending.delete(cancel);
  };
  const show = () => {
    timer = null;
    pending.delete(cancel);
    if (!current.text || !node.isConnected) return;
    const tip = tipElement();
    tip.textContent = current.text;
    tip.classList.add('shown');
    owner = node;
    document.addEventListener('pointerover', strayed, true);
    window.addEventListener('blur', hide);
    document.addEventListener('scroll', hide, true);
    const placed = node.getBoundingClientRect();
    const { x, y } = tipPosition(placed, tip.getBoundingClientRect(), current.placement, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    tip.style.transform = `translate(${x}px, ${y}px)`;
    if (watching !== null) clearTimeout(watching);
    follow(node, placed);
  };
  const start = () => {
    cancel();
    timer = setTimeout(show, DELAY_MS);
    pending.add(cancel);
  };
  // Focus from a click is no keyboard focus: it would bring the text back after the press hid it.
  const focused = () => {
    if (node.matches(':focus-visible')) start();
  };
  const stop = () => {
    cancel();
    // Only the anchor whose text shows takes it away.
    if (owner === node || owner === null) hide();
  };
  const events: [string, () => void][] = [
    ['pointerenter', start],
    ['focus', focused],
    ['pointerleave', stop],
    ['mousedown', stop],
    ['blur', stop],
  ];
  for (const [name, handler] of events) node.addEventListener(name, handler);
  listenForDialogs();

  return {
    update(next: TipOptions) {
      current = read(next);
      // A text that changes while it shows (a toggle's name, say) changes on screen too.
      if (owner === node && element) element.textContent = current.text;
    },
    destroy() {
      stop();
      for (const [name, handler] of events) node.removeEventListener(name, handler);
    },
  };
}
