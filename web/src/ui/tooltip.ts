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

function hide(): void {
  element?.classList.remove('shown');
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
  };
  const show = () => {
    timer = null;
    if (!current.text) return;
    const tip = tipElement();
    tip.textContent = current.text;
    tip.classList.add('shown');
    const { x, y } = tipPosition(node.getBoundingClientRect(), tip.getBoundingClientRect(), current.placement, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    tip.style.transform = `translate(${x}px, ${y}px)`;
  };
  const start = () => {
    cancel();
    timer = setTimeout(show, DELAY_MS);
  };
  const stop = () => {
    cancel();
    hide();
  };
  const events: [string, () => void][] = [
    ['pointerenter', start],
    ['focus', start],
    ['pointerleave', stop],
    ['mousedown', stop],
    ['blur', stop],
  ];
  for (const [name, handler] of events) node.addEventListener(name, handler);

  return {
    update(next: TipOptions) {
      current = read(next);
    },
    destroy() {
      stop();
      for (const [name, handler] of events) node.removeEventListener(name, handler);
    },
  };
}
