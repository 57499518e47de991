import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import WindowCaption from './WindowCaption.svelte';

// The caption shows only inside the shell, which the page knows from its first module on, so the
// shell's interface is in place before anything is imported.
const shellState = vi.hoisted(() => {
  const state = { maximized: false, calls: [] as [string, unknown][] };
  (window as unknown as { qmShell: unknown }).qmShell = {
    invoke: async (name: string, args: unknown) => {
      state.calls.push([name, args]);
      return name === 'plugin:window|is_maximized' ? state.maximized : null;
    },
    listen: async () => () => {},
    channel: () => ({}),
  };
  return state;
});

const settle = () => new Promise((r) => setTimeout(r, 0)).then(tick);

describe('WindowCaption', () => {
  it('runs the window functions and shows restore after a maximise from elsewhere', async () => {
    const view = render(WindowCaption);
    await settle();
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => [b.getAttribute('aria-label'), b.textContent, b.tabIndex])).toEqual([
      ['Minimize', '\uE921', -1],
      ['Maximize', '\uE922', -1],
      ['Close', '\uE8BB', -1],
    ]);
    await fireEvent.click(buttons[0]);
    await fireEvent.click(buttons[1]);
    await fireEvent.click(buttons[2]);
    expect(shellState.calls.map((c) => c[0])).toEqual([
      'plugin:window|is_maximized',
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
    expect(shellState.calls.every((c) => (c[1] as { label: string }).label === 'main')).toBe(true);

    // A double click on a drag region maximises; the window's resize tells the caption.
    shellState.maximized = true;
    window.dispatchEvent(new Event('resize'));
    await settle();
    expect(screen.getByRole('button', { name: 'Restore' }).textContent).toBe('\uE923');

    view.unmount();
    const asked = shellState.calls.length;
    window.dispatchEvent(new Event('resize'));
    await settle();
    expect(shellState.calls.length).toBe(asked);
  });
});
