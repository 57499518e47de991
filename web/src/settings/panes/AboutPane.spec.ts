import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../../core/store.svelte';
import { notices } from '../../layout/notices.svelte';
import { updater } from '../updater.svelte';
import AboutPane from './AboutPane.svelte';

const shell = vi.hoisted(() => {
  const state = {
    calls: [] as [string, Record<string, unknown> | undefined][],
    fail: new Set<string>(),
  };
  const answers: Record<string, unknown> = {
    system_info: { windows: 'Debian GNU/Linux 12 (6.1.0)', webview2: '102.0.5005.177' },
    process_stats: { workingSet: 1_048_576, privateBytes: 1_048_576, cpuPercent: 1, processes: 2 },
    diagnostics_export: '/home/me/Downloads/quillmarch-diagnose-20260301-090507.txt',
  };
  (window as unknown as { qmShell: unknown }).qmShell = {
    invoke: async (name: string, args?: Record<string, unknown>) => {
      state.calls.push([name, args]);
      if (state.fail.has(name)) throw 'failed';
      return answers[name] ?? null;
    },
    listen: async () => () => {},
    channel: () => ({}),
  };
  return state;
});

const about = (name: string) => document.querySelector(`[data-about="${name}"]`)?.textContent?.trim();
const settle = () => vi.advanceTimersByTimeAsync(0).then(tick);

describe('AboutPane', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    shell.calls.length = 0;
    shell.fail.clear();
    notices.length = 0;
    store.info = { ...store.info, version: '0.1.17', dev: false, profile: 'default', updater: true };
    store.server = '';
    updater.status = 'idle';
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [{ dev: false, profile: 'default' }, 'Version 0.1.17', undefined],
    [{ dev: true, profile: 'work' }, 'Version 0.1.17 (dev)', 'work'],
  ])('shows the version and the profile row only for other profiles (%j)', async (info, version, profile) => {
    store.info = { ...store.info, ...info };
    render(AboutPane);
    await settle();
    expect(about('version')).toBe(version);
    expect(about('profile')).toBe(profile);
    expect(about('server')).toBe('–');
    expect(about('windows')).toBe('Debian GNU/Linux 12 (6.1.0)');
    expect(about('webview')).toBe('102.0.5005.177');
    expect(shell.calls.filter(([name]) => name === 'system_info')).toHaveLength(1);
  });

  it('lists what the page and the program carry from others, with their licences', async () => {
    render(AboutPane);
    await settle();
    const licence = (name: string) => document.querySelector(`[data-component="${name}"]`)?.textContent?.trim();
    const expected: [string, string][] = [
      ['livekit-client', 'Apache-2.0'],
      ['highlight.js', 'BSD-3-Clause'],
      ['@fontsource-variable/inter', 'OFL-1.1'],
      ['@lucide/svelte', 'ISC'],
      ['@sapphi-red/web-noise-suppressor', 'MIT'],
      ['RNNoise (in the noise suppressor\u2019s WebAssembly)', 'BSD-3-Clause'],
      ['svelte', 'MIT'],
      ['Qt 6 and Qt WebEngine', 'LGPL-3.0-only'],
    ];
    for (const [name, license] of expected) expect(licence(name), name).toBe(license);
    expect(screen.getByText('Their licence texts come with the program, in THIRD-PARTY-NOTICES.txt.')).toBeTruthy();
  });

  it('follows the updater and offers the auto-update toggle only with an updater', async () => {
    render(AboutPane);
    await settle();
    expect(screen.getByRole('switch', { name: 'Update automatically' })).toBeTruthy();
    updater.info = { version: '2.0.0' };
    updater.status = 'ready';
    await tick();
    expect(document.querySelector('[data-row="update"]')?.textContent).toContain('Version 2.0.0 is ready.');
    expect(screen.getByRole('button', { name: 'Restart and update' })).toBeTruthy();

    store.info = { ...store.info, updater: false };
    updater.status = 'idle';
    await tick();
    expect(screen.queryByRole('switch', { name: 'Update automatically' })).toBeNull();
    expect(document.querySelector('[data-row="update"]')?.textContent).toContain('This server offers no updates.');
  });

  it('exports the report, keeps the path and says so', async () => {
    store.server = '';
    render(AboutPane);
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Export report' }));
    await vi.advanceTimersByTimeAsync(1000);
    await tick();
    const exported = shell.calls.find(([name]) => name === 'diagnostics_export');
    expect(String(exported?.[1]?.report)).toMatch(/^Quillmarch diagnostics\n/);
    expect(String(exported?.[1]?.report)).toContain('windows            Debian GNU/Linux 12 (6.1.0)\n');
    expect(document.querySelector('[data-hint="report"]')?.textContent).toBe(
      'Saved to /home/me/Downloads/quillmarch-diagnose-20260301-090507.txt',
    );
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['The report was saved.', 'success']]);
  });

  it.each([
    ['diagnostics_export', 'Export report', 'The report could not be saved.'],
    ['logs_open', 'Open log folder', 'That did not work.'],
  ])('a failing %s shows its notice', async (command, button, text) => {
    shell.fail.add(command);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(AboutPane);
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: button }));
    await vi.advanceTimersByTimeAsync(1000);
    await tick();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([[text, 'error']]);
    expect(document.querySelector('[data-hint="report"]')?.textContent).toBe(
      'Saves a report with system information and the latest log lines.',
    );
    if (command === 'diagnostics_export') expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
