import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settings } from '../../core/settings.svelte';
import PerformancePane from './PerformancePane.svelte';

// The pane polls only inside the shell, which the page knows from its first module on.
const shell = vi.hoisted(() => {
  const state = { calls: [] as [string, unknown][], cpu: [null, 4, 2] as (number | null)[], reading: 0 };
  (window as unknown as { qmShell: unknown }).qmShell = {
    invoke: async (name: string, args: unknown) => {
      state.calls.push([name, args]);
      if (name !== 'process_stats') return null;
      const cpuPercent = state.cpu[Math.min(state.reading, state.cpu.length - 1)];
      state.reading++;
      return { workingSet: 300 * 1_048_576, privateBytes: 120 * 1_048_576, cpuPercent, processes: 5 };
    },
    listen: async () => () => {},
    channel: () => ({}),
  };
  return state;
});

const stat = (name: string) => document.querySelector(`[data-stat="${name}"]`)?.textContent?.trim();
const statsCalls = () => shell.calls.filter(([name]) => name === 'process_stats').length;

describe('PerformancePane', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    shell.calls.length = 0;
    shell.reading = 0;
  });
  afterEach(() => vi.useRealTimers());

  it('shows the figures, the unknown first share as "–", then polls every 2 s until it closes', async () => {
    const view = render(PerformancePane);
    await vi.advanceTimersByTimeAsync(0);
    expect(stat('memory')).toBe('300 MB');
    expect(stat('private')).toBe('120 MB');
    expect(stat('cpu')).toBe('–');
    expect(document.querySelector('[data-hint="memory"]')?.textContent).toBe('Processes: 5');
    expect(document.querySelector('polyline')).toBeNull();

    await vi.advanceTimersByTimeAsync(4000);
    expect(stat('cpu')).toBe('2.0 %');
    expect(document.querySelector('[data-hint="cpu"]')?.textContent).toBe('Average 3.0 %');
    expect(document.querySelector('polyline')?.getAttribute('points')).toBe('0,5.6 3.45,12.8');

    view.unmount();
    const asked = statsCalls();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(statsCalls()).toBe(asked);
  });

  it('trims and reads the figures again; the saver is saved and sent', async () => {
    render(PerformancePane);
    await vi.advanceTimersByTimeAsync(0);
    shell.calls.length = 0;
    await fireEvent.click(screen.getByRole('button', { name: 'Free now' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls.map(([name]) => name)).toEqual(['memory_trim', 'process_stats']);

    settings.memorySaver = true;
    await tick();
    await fireEvent.click(screen.getByRole('switch', { name: 'Memory saver' }));
    expect(settings.memorySaver).toBe(false);
    expect(shell.calls.at(-1)).toEqual(['set_memory_saver', { enabled: false }]);

    await fireEvent.click(screen.getByRole('switch', { name: 'Reduce motion' }));
    expect(settings.reduceMotion).toBe(true);
  });
});
