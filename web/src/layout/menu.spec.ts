import { afterEach, describe, expect, it } from 'vitest';
import { closeMenu, menu, openMenuAt, openMenuBelow, tidySeparators, type MenuItem } from './menu.svelte';

const S: MenuItem = { separator: true };
const noop = () => {};
const a = (label: string): MenuItem => ({ label, action: noop });
const H: MenuItem = { heading: 'h' };

function button(box: { left: number; bottom: number }): HTMLButtonElement {
  const element = document.createElement('button');
  element.getBoundingClientRect = () => ({ left: box.left, bottom: box.bottom, top: box.bottom - 20, right: box.left + 50, width: 50, height: 20, x: box.left, y: box.bottom - 20, toJSON: () => ({}) });
  document.body.appendChild(element);
  return element;
}

afterEach(() => {
  menu.open = false;
  document.body.innerHTML = '';
});

describe('tidySeparators', () => {
  it.each([
    ['leading', [S, a('x')], [a('x')]],
    ['trailing', [a('x'), S], [a('x')]],
    ['doubled', [a('x'), S, S, S, a('y')], [a('x'), S, a('y')]],
    ['only separators', [S, S], []],
    ['kept between groups', [H, a('x'), S, a('y')], [H, a('x'), S, a('y')]],
  ])('%s', (_name, items, expected) => {
    expect(tidySeparators(items)).toEqual(expected);
  });
});

describe('openMenuAt', () => {
  it.each([
    ['a right click at the pointer', 'contextmenu', { clientX: 300, clientY: 200 }, { x: 300, y: 200 }],
    ['a click, also from the keyboard, under the element', 'click', { clientX: 0, clientY: 0, detail: 0 }, { x: 40, y: 124 }],
  ])('places %s', (_name, type, init, place) => {
    const more = button({ left: 40, bottom: 120 });
    more.addEventListener(type, (event) => openMenuAt(event as MouseEvent, [a('x')]));
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    more.dispatchEvent(event);
    expect({ x: menu.x, y: menu.y, open: menu.open, cancelled: event.defaultPrevented }).toEqual({ ...place, open: true, cancelled: true });
  });

  it('gives the focus back to the element that had it when the menu closes', () => {
    const more = button({ left: 10, bottom: 10 });
    more.focus();
    more.addEventListener('click', (event) => openMenuAt(event, [a('x')]));
    more.click();
    (document.body.appendChild(document.createElement('input')) as HTMLInputElement).focus();
    closeMenu();
    expect(menu.open).toBe(false);
    expect(document.activeElement).toBe(more);
  });

  it('opens below an element and drops separators at the ends', () => {
    const more = button({ left: 7, bottom: 30 });
    openMenuBelow(more, [S, a('x'), S]);
    expect([menu.x, menu.y, menu.items]).toEqual([7, 34, [a('x')]]);
  });
});
