import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { appStore } from '../layout/app-store.svelte';
import { notices } from '../layout/notices.svelte';
import UpdateBanner from '../layout/UpdateBanner.svelte';
import { UpdaterStore } from './updater.svelte';

let native: { updateCheck: ReturnType<typeof vi.fn>; updateDownload: ReturnType<typeof vi.fn>; updateInstall: ReturnType<typeof vi.fn>; updateDiscard: ReturnType<typeof vi.fn> };
let server: string;
let hasUpdater: boolean;
let logged: string[];
let progress: ((payload: unknown) => void) | null;
let updater: UpdaterStore;

beforeEach(() => {
  vi.useFakeTimers();
  applyLanguage('en');
  Object.assign(settings, defaultSettings());
  server = 'https://chat.test';
  hasUpdater = true;
  logged = [];
  progress = null;
  native = {
    updateCheck: vi.fn(async () => ({ version: '1.2.0', notes: null, date: null })),
    updateDownload: vi.fn(async () => undefined),
    updateInstall: vi.fn(async () => undefined),
    updateDiscard: vi.fn(async () => undefined),
  };
  updater = new UpdaterStore({
    inShell: true,
    native: native as never,
    server: () => server,
    hasUpdater: () => hasUpdater,
    log: (level, ...values) => void logged.push(`${level} ${values.join(' ')}`),
    listen: async (_event, handler) => {
      progress = handler;
      return () => (progress = null);
    },
  });
});

afterEach(() => {
  updater.stop();
  vi.useRealTimers();
  document.body.innerHTML = '';
  appStore.updateRequired = false;
});

describe('timing', () => {
  it('checks 10 s after start and then once a day', async () => {
    updater.start();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(native.updateCheck).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(native.updateCheck).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(86_410_000 - 10_000);
    expect(native.updateCheck).toHaveBeenCalledTimes(2);
  });

  it('retries a failed check once after exactly 30 minutes', async () => {
    native.updateCheck.mockRejectedValueOnce('connection refused');
    await updater.check();
    expect(updater.status).toBe('error');
    expect(logged).toEqual(['warn update check failed: connection refused']);
    await vi.advanceTimersByTimeAsync(1_799_999);
    expect(native.updateCheck).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(native.updateCheck).toHaveBeenCalledTimes(2);
    expect(updater.status).toBe('ready');
  });

  it.each(['insecure_server', 'not_configured'])('%s makes the updater unavailable without a retry or a warning', async (code) => {
    native.updateCheck.mockRejectedValueOnce(code);
    await updater.check();
    expect([updater.status, updater.error]).toEqual(['unavailable', code]);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(native.updateCheck).toHaveBeenCalledTimes(1);
    expect(logged).toEqual([]);
  });

  it('never asks a program without an updater', async () => {
    hasUpdater = false;
    await updater.check();
    expect([updater.status, updater.error]).toEqual(['unavailable', 'not_configured']);
    expect(native.updateCheck).not.toHaveBeenCalled();
  });

  it('starts over with a check when the server changed', async () => {
    updater.start();
    await vi.advanceTimersByTimeAsync(10_000);
    server = 'https://other.test';
    native.updateCheck.mockResolvedValueOnce(null);
    updater.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.updateCheck).toHaveBeenLastCalledWith('https://other.test');
    expect([updater.status, updater.info, updater.checkedFor]).toEqual(['current', null, 'https://other.test']);
  });
});

describe('download and install', () => {
  it('downloads at once with auto-update on, and not with it off', async () => {
    await updater.check();
    expect([updater.status, native.updateDownload.mock.calls]).toEqual(['ready', [['https://chat.test']]]);
    updater.setAuto(false);
    expect([updater.status, native.updateDiscard.mock.calls.length, settings.autoUpdate]).toEqual(['available', 1, false]);
    native.updateDownload.mockClear();
    await updater.check();
    expect([updater.status, native.updateDownload.mock.calls.length]).toEqual(['available', 0]);
  });

  it('keeps "available" when the download fails', async () => {
    native.updateDownload.mockRejectedValueOnce('size_mismatch');
    await updater.check();
    expect(updater.status).toBe('available');
    expect(logged).toEqual(['warn update download failed: size_mismatch']);
  });

  it('follows the progress, and an unknown total as indeterminate', async () => {
    settings.autoUpdate = false;
    await updater.check();
    let finish: () => void = () => {};
    native.updateInstall.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    const installing = updater.install();
    expect([updater.status, updater.progress]).toEqual(['installing', 0]);
    await vi.advanceTimersByTimeAsync(0);
    progress?.({ done: 25, total: 100 });
    expect(updater.progress).toBe(0.25);
    progress?.({ done: 30, total: null });
    expect(updater.progress).toBeNull();
    finish();
    await installing;
    expect(progress).toBeNull();
  });

  it('shows an install failure as the error', async () => {
    await updater.check();
    native.updateInstall.mockRejectedValueOnce('installer_failed');
    await updater.install();
    expect([updater.status, updater.error]).toEqual(['error', 'installer_failed']);
    expect(logged).toEqual(['warn update install failed: installer_failed']);
  });
});

describe('UpdateBanner', () => {
  const banner = () => document.querySelector('.banner')?.textContent?.replace(/\s+/g, ' ').trim() ?? null;

  it.each([
    [true, 'Version 1.2.0 is ready to install. Restart now Later'],
    [false, 'Version 1.2.0 is available. Update now Later'],
  ])('reads per state (auto-update %s)', async (auto, expected) => {
    settings.autoUpdate = auto;
    render(UpdateBanner, { updater });
    await updater.check();
    flushSync();
    expect(banner()).toBe(expected);
  });

  it('hides after "Later" until another version is offered', async () => {
    render(UpdateBanner, { updater });
    await updater.check();
    await tick();
    await fireEvent.click(screen.getByText('Later'));
    expect(banner()).toBeNull();
    await updater.check();
    await tick();
    expect(banner()).toBeNull();
    native.updateCheck.mockResolvedValueOnce({ version: '1.3.0' });
    await updater.check();
    await tick();
    expect(banner()).toBe('Version 1.3.0 is ready to install. Restart now Later');
  });

  it('says so when "Restart now" fails, instead of only taking the banner away', async () => {
    notices.length = 0;
    native.updateInstall.mockRejectedValueOnce('installer_failed');
    render(UpdateBanner, { updater });
    await updater.check();
    await tick();
    await fireEvent.click(screen.getByRole('button', { name: 'Restart now' }));
    await vi.waitFor(() => expect(updater.status).toBe('error'));
    await tick();
    expect(banner()).toBeNull();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['The update could not be installed. You can try again in Settings → About.', 'error']]);
  });

  it('offers the install in the required-update alert', async () => {
    appStore.updateRequired = true;
    render(UpdateBanner, { updater });
    await tick();
    expect(screen.queryByRole('button')).toBeNull();
    await updater.check();
    await tick();
    expect(screen.getByRole('alert').textContent).toContain('Restart now');
  });
});
