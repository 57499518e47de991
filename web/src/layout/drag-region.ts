// Window drag regions: elements marked with `data-drag-region` move the window when dragged and
// maximise or restore it on a double click, as a system title bar does. The shell's page interface
// leaves this to the page; controls inside a region keep their own clicks.

export const DRAG_ATTRIBUTE = 'data-drag-region';

const INTERACTIVE = 'button, a, input, select, textarea, [role="button"], [contenteditable], [data-no-drag]';

export function dragRegionOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const region = target.closest(`[${DRAG_ATTRIBUTE}]`);
  // A control inside the region (a button of the title bar) keeps its own press.
  if (!region || target.closest(INTERACTIVE)) return null;
  return region;
}

export function installDragRegions(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>, target: Document = document): void {
  target.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !dragRegionOf(event.target)) return;
    if (event.detail === 2) {
      event.preventDefault();
      invoke('plugin:window|internal_toggle_maximize', { label: 'main' }).catch(() => {});
      return;
    }
    if (event.detail === 1) invoke('plugin:window|start_dragging', { label: 'main' }).catch(() => {});
  });
}
