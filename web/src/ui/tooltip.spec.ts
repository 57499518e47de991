import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tipPosition, tooltip } from './tooltip';

const view = { width: 1000, height: 600 };
const tip = { width: 80, height: 24 };
const box = (left: number, top: number, width = 28, height = 28) => ({ left, top, width, height });

describe('tipPosition', () => {
  it.each([
    ['below, centred', box(100, 100), 'bottom', { x: 74, y: 134 }],
    ['above with a 6-pixel gap', box(100, 100), 'top', { x: 74, y: 70 }],
    ['right, centred vertically', box(100, 100), 'right', { x: 138, y: 102 }],
    ['near the right edge', box(980, 100), 'bottom', { x: 914, y: 134 }],
    ['near the left edge', box(0, 100), 'bottom', { x: 6, y: 134 }],
    ['near the bottom edge', box(100, 580, 28, 20), 'bottom', { x: 74, y: 570 }],
    ['above at the top edge', box(100, 2), 'top', { x: 74, y: 6 }],
    ['rounded to whole pixels', box(100.3, 100.2, 27, 27), 'bottom', { x: 74, y: 133 }],
  ] as const)('%s', (_name, anchor, placement, expected) => {
    expect(tipPosition(anchor, tip, placement, view)).toEqual(expected);
  });
});

describe('tooltip', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  function anchor() {
    const node = document.createElement('button');
    document.body.appendChild(node);
    return node;
  }
  const shown = () => document.querySelector('.qm-tooltip.shown')?.textContent ?? null;

  it('shows after 600 ms of hover and hides on leave, press or blur', () => {
    const node = anchor();
    const action = tooltip(node, { text: 'Mute', placement: 'top' });
    node.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(599);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(shown()).toBe('Mute');
    const tip = document.querySelector('.qm-tooltip')!;
    expect(tip.getAttribute('role')).toBe('tooltip');
    expect((tip as HTMLElement).style.transform).toMatch(/^translate\(\d+px, \d+px\)$/);
    for (const name of ['pointerleave', 'mousedown', 'blur']) {
      node.blur();
      node.focus();
      vi.advanceTimersByTime(600);
      expect(shown()).toBe('Mute');
      node.dispatchEvent(new Event(name));
      expect(shown(), name).toBeNull();
    }
    action.destroy();
  });

  // Each way the pointer ends up elsewhere without the anchor hearing of it.
  it.each<[string, (node: HTMLElement, other: HTMLElement) => void]>([
    ['the pointer arrives over another element', (_node, other) => other.dispatchEvent(new Event('pointerover', { bubbles: true }))],
    ['the window loses the pointer and focus', () => window.dispatchEvent(new Event('blur'))],
    ['something scrolls', (_node, other) => other.dispatchEvent(new Event('scroll'))],
  ])('hides when %s', (_name, elsewhere) => {
    const node = anchor();
    const other = anchor();
    const action = tooltip(node, 'Deafen');
    node.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    node.dispatchEvent(new Event('pointerover', { bubbles: true }));
    expect(shown()).toBe('Deafen');
    elsewhere(node, other);
    expect(shown()).toBeNull();
    action.destroy();
  });

  it('follows a text that changes while it shows, and a click’s focus brings no text back', () => {
    const node = anchor();
    const action = tooltip(node, { text: 'Mute', placement: 'top' });
    node.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    action.update({ text: 'Unmute', placement: 'top' });
    expect(shown()).toBe('Unmute');
    node.dispatchEvent(new Event('mousedown'));
    // A focus that is not keyboard focus, as a click gives it.
    vi.spyOn(node, 'matches').mockReturnValue(false);
    node.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBeNull();
    action.destroy();
  });

  it('leaves another anchor’s text alone when one goes away', () => {
    const a = anchor();
    const b = anchor();
    const first = tooltip(a, 'One');
    const second = tooltip(b, 'Two');
    b.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    first.destroy();
    expect(shown()).toBe('Two');
    second.destroy();
    expect(shown()).toBeNull();
  });

  it('cancels a pending show, reuses one element and detaches on removal', () => {
    const a = anchor();
    const b = anchor();
    const first = tooltip(a, 'One');
    const second = tooltip(b, 'Two');
    a.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(300);
    a.dispatchEvent(new Event('pointerleave'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBeNull();
    b.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    a.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBe('One');
    expect(document.querySelectorAll('.qm-tooltip')).toHaveLength(1);
    first.destroy();
    expect(shown()).toBeNull();
    a.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBeNull();
    second.destroy();
  });

  // Each way the anchor stops standing where its text points, without any event on it.
  it.each<[string, (node: HTMLElement) => void]>([
    ['it moves (a new entry above pushed it down)', (node) => node.before(document.createElement('div'))],
    ['it leaves the page', (node) => node.remove()],
  ])('takes the text away when its anchor is gone or moved: %s', (_name, change) => {
    const node = anchor();
    let top = 100;
    vi.spyOn(node, 'getBoundingClientRect').mockImplementation(() => ({ left: 10, top, width: 28, height: 28 }) as DOMRect);
    const action = tooltip(node, { text: 'Add a space', placement: 'right' });
    node.focus();
    vi.advanceTimersByTime(600);
    expect(shown()).toBe('Add a space');
    vi.advanceTimersByTime(1000);
    expect(shown()).toBe('Add a space');
    change(node);
    top = 148;
    vi.advanceTimersByTime(100);
    expect(shown()).toBeNull();
    action.destroy();
  });

  it('shows no text for the focus a closing dialog puts back, nor keeps one through the close', () => {
    const node = anchor();
    const dialog = document.createElement('dialog');
    document.body.appendChild(dialog);
    const action = tooltip(node, 'Add a space');
    // The dialog's close puts the focus back first, then tells of it.
    node.focus();
    dialog.dispatchEvent(new Event('close'));
    vi.advanceTimersByTime(5000);
    expect(shown()).toBeNull();
    // Shown by hover, it goes when a dialog closes over it.
    node.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBe('Add a space');
    dialog.dispatchEvent(new Event('close'));
    expect(shown()).toBeNull();
    action.destroy();
  });

  it('shows nothing for an empty text', () => {
    const node = anchor();
    tooltip(node, '').destroy;
    node.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    expect(shown()).toBeNull();
  });
});
