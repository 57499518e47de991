import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyPlatform } from './platform.svelte';
import { defaultSettings } from './settings-check';
import { loadSettings, saveSettings, serverEntry, settings, useSettingsStorage } from './settings.svelte';

let saved: string[];
let stored: () => Promise<string>;

beforeEach(() => {
  vi.useFakeTimers();
  saved = [];
  stored = async () => '{}';
  Object.assign(settings, defaultSettings());
  useSettingsStorage({ enabled: true, load: () => stored(), save: async (json) => saved.push(json) });
});

afterEach(() => vi.useRealTimers());

describe('loadSettings', () => {
  it('replaces every field with the checked stored values', async () => {
    stored = async () => JSON.stringify({ theme: 'dark', chatFontSize: 15.6, unknown: 1 });
    await loadSettings();
    expect(settings.theme).toBe('dark');
    expect(settings.chatFontSize).toBe(16);
    expect('unknown' in settings).toBe(false);
  });

  it.each([
    ['not json', async () => 'not json'],
    ['a rejection', () => Promise.reject('io: denied')],
  ])('takes the defaults of the desktop learnt since the start after %s', async (_, load) => {
    settings.theme = 'light';
    applyPlatform('windows');
    stored = load as () => Promise<string>;
    await loadSettings();
    applyPlatform('linux');
    expect([settings.theme, settings.mica]).toEqual(['system', true]);
  });

  it('reads nothing outside the shell', async () => {
    const load = vi.fn(async () => '{"theme":"dark"}');
    useSettingsStorage({ enabled: false, load, save: async () => {} });
    await loadSettings();
    saveSettings();
    await vi.advanceTimersByTimeAsync(1000);
    expect(load).not.toHaveBeenCalled();
    expect(settings.theme).toBe('system');
  });
});

describe('saveSettings', () => {
  it('writes once, 400 ms after the last of several changes', async () => {
    settings.compact = true;
    saveSettings();
    await vi.advanceTimersByTimeAsync(100);
    settings.theme = 'dark';
    saveSettings();
    await vi.advanceTimersByTimeAsync(399);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0])).toMatchObject({ compact: true, theme: 'dark' });
  });

  it('ignores a failed save and tries again on the next change', async () => {
    let fail = true;
    useSettingsStorage({ enabled: true, load: stored, save: async (json) => (fail ? Promise.reject('invalid_settings') : saved.push(json)) });
    saveSettings();
    await vi.advanceTimersByTimeAsync(400);
    fail = false;
    saveSettings();
    await vi.advanceTimersByTimeAsync(400);
    expect(saved).toHaveLength(1);
  });
});

describe('serverEntry', () => {
  it('creates a missing entry from the defaults and returns the stored one after', () => {
    settings.server = 'https://a.example';
    const entry = serverEntry();
    entry.name = 'A';
    expect(serverEntry('https://a.example').name).toBe('A');
    expect(Object.keys(settings.servers)).toEqual(['https://a.example']);
    for (const key of ['toString', '__proto__', 'https://a.example/']) {
      serverEntry(key).name = 'detached';
      expect(serverEntry(key).name).toBe('');
    }
    expect(Object.keys(settings.servers)).toEqual(['https://a.example']);
  });
});
