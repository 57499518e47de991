// The page's one context menu. The host in App draws it; the menus of the chat screens fill it.
import type { Component } from 'svelte';

export interface MenuSeparator {
  separator: true;
}
export interface MenuHeading {
  heading: string;
}
export interface MenuSlider {
  slider: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  reset?: number;
  format?: (value: number) => string;
  onchange: (value: number) => void;
}
export interface MenuAction {
  label: string;
  icon?: Component<{ size?: number | string; strokeWidth?: number | string }>;
  /** Set (true or false) on entries that can be checked; assistive technology hears which state. */
  checked?: boolean;
  /** With `checked`: one choice of its group rather than an independent switch. */
  radio?: boolean;
  disabled?: boolean;
  danger?: boolean;
  hint?: string;
  action: () => void;
}
export type MenuItem = MenuSeparator | MenuHeading | MenuSlider | MenuAction;

export interface MenuState {
  open: boolean;
  x: number;
  y: number;
  items: MenuItem[];
  returnFocus: HTMLElement | null;
}

export const menu: MenuState = $state({ open: false, x: 0, y: 0, items: [], returnFocus: null });

const BELOW_GAP = 4;

function below(element: Element): { x: number; y: number } {
  const box = element.getBoundingClientRect();
  return { x: box.left, y: box.bottom + BELOW_GAP };
}

/**
 * The menus write their groups with a separator after each, whether or not the group has entries;
 * separators at either end and next to each other are dropped here.
 */
export function tidySeparators(items: MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const item of items) {
    const separator = 'separator' in item;
    if (separator && (out.length === 0 || 'separator' in out[out.length - 1])) continue;
    out.push(item);
  }
  if (out.length > 0 && 'separator' in out[out.length - 1]) out.pop();
  return out;
}

/** Opens at the pointer for a right click, else under the element that got the event. */
export function openMenuAt(event: MouseEvent | KeyboardEvent, items: MenuItem[]): void {
  event.preventDefault();
  event.stopPropagation();
  const atPointer = event instanceof MouseEvent && event.type !== 'click';
  const place = atPointer
    ? { x: event.clientX, y: event.clientY }
    : event.currentTarget instanceof Element
      ? below(event.currentTarget)
      : { x: 0, y: 0 };
  const focused = document.activeElement;
  Object.assign(menu, { ...place, items: tidySeparators(items), open: true, returnFocus: focused instanceof HTMLElement ? focused : null });
}

export function openMenuBelow(element: HTMLElement, items: MenuItem[]): void {
  Object.assign(menu, { ...below(element), items: tidySeparators(items), open: true, returnFocus: element });
}

export function closeMenu(): void {
  if (!menu.open) return;
  menu.open = false;
  const back = menu.returnFocus;
  menu.returnFocus = null;
  back?.focus();
}

export const isAction = (item: MenuItem): item is MenuAction => 'action' in item;
export const isSlider = (item: MenuItem): item is MenuSlider => 'slider' in item;
export const isFocusable = (item: MenuItem): boolean => isSlider(item) || (isAction(item) && !item.disabled);
