import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import { applyPlatform } from '../core/platform.svelte';
import { defaultSettings } from '../core/settings-check';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore as store } from '../layout/app-store.svelte';
import { notices } from '../layout/notices.svelte';
import { ME, readyPayload } from '../nav/fixtures/ready';
import SettingsPage from './SettingsPage.svelte';

const shell = await vi.hoisted(async () => (await import('../../test-support/fake-shell')).installFakeShell());

const saved: string[] = [];

beforeAll(installDialog);

beforeEach(() => {
  shell.reset();
  saved.length = 0;
  notices.length = 0;
  Object.assign(settings, defaultSettings());
  useSettingsStorage({ enabled: true, load: async () => '{}', save: async (json) => void saved.push(json) });
  // Panes may load from the server when they open; an empty answer is enough here.
  vi.spyOn(store.deps.rest, 'get').mockResolvedValue([]);
  vi.spyOn(store.deps.rest, 'request').mockResolvedValue(undefined);
  store.reset();
  store.server = 'https://chat.example.org';
  signIn(false);
  store.settingsOpen = true;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function signIn(isServerAdmin: boolean) {
  store.dispatch('ready', readyPayload({ user: { ...ME, isServerAdmin } }));
}

const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const paneIds = () => [...document.querySelectorAll<HTMLElement>('[data-pane]')].map((b) => b.dataset.pane);
const paneTitle = () => document.getElementById('settings-pane-title')?.textContent;
const openPane = async (id: string) => {
  await fireEvent.click(document.querySelector(`[data-pane="${id}"]`)!);
  await settle();
};
const escape = () => fireEvent.keyDown(window, { key: 'Escape' });
const toggle = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;

describe('settings page frame', () => {
  it('opens on the account pane; Escape and the back button close it by clearing the store flag', async () => {
    render(SettingsPage);
    await settle();
    expect(paneTitle()).toBe('My account');
    await escape();
    expect(store.settingsOpen).toBe(false);

    store.settingsOpen = true;
    await fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(store.settingsOpen).toBe(false);
  });

  it('leaves the page open on Escape while a dialog is open', async () => {
    render(SettingsPage);
    await settle();
    const dialog = document.createElement('dialog');
    document.body.append(dialog);
    dialog.showModal();
    await escape();
    expect(store.settingsOpen).toBe(true);
    dialog.close();
    await escape();
    expect(store.settingsOpen).toBe(false);
  });

  it('lists the server pane for server administrators only, and leaves it when the right goes', async () => {
    render(SettingsPage);
    await settle();
    const all = ['account', 'audio', 'streaming', 'notifications', 'agents', 'shortcuts', 'appearance', 'privacy', 'performance', 'general', 'server', 'about'];
    expect(paneIds()).toEqual(all.filter((id) => id !== 'server'));

    signIn(true);
    await settle();
    expect(paneIds()).toEqual(all);
    await openPane('server');
    expect(paneTitle()).toBe('Server');

    signIn(false);
    await settle();
    expect(paneTitle()).toBe('My account');
    expect(paneIds()).not.toContain('server');
  });
});

describe('general pane', () => {
  it('reads autostart once per opening of the page, however often the pane is visited', async () => {
    shell.answers.set('autostart_get', () => true);
    render(SettingsPage);
    await settle();
    await openPane('general');
    await openPane('about');
    await openPane('general');
    expect(toggle('Start on login').getAttribute('aria-checked')).toBe('true');
    expect(shell.named('autostart_get')).toHaveLength(1);
  });

  it('turns the autostart toggle back and tells the user when the change is refused', async () => {
    shell.answers.set('autostart_get', () => false);
    shell.answers.set('autostart_set', () => {
      throw 'registry write failed';
    });
    render(SettingsPage);
    await settle();
    await openPane('general');
    await fireEvent.click(toggle('Start on login'));
    await settle();
    expect(shell.named('autostart_set')).toEqual([{ enabled: true }]);
    expect(toggle('Start on login').getAttribute('aria-checked')).toBe('false');
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['That did not work.', 'error']]);
  });

  it('saves keeping to the tray and tells the native side', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    render(SettingsPage);
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.click(document.querySelector('[data-pane="general"]')!);
    await fireEvent.click(toggle('Keep running in the tray when closed'));
    expect(settings.closeToTray).toBe(false);
    expect(shell.named('set_close_to_tray')).toEqual([{ enabled: false }]);
    await vi.advanceTimersByTimeAsync(400);
    expect(JSON.parse(saved.at(-1)!).closeToTray).toBe(false);
  });
});

describe('the desktop’s own words', () => {
  afterEach(() => {
    applyPlatform('linux');
    applyLanguage('en');
  });

  const shown = async (pane: string) => {
    await openPane(pane);
    return document.querySelector('[data-pane-body]')!.textContent ?? '';
  };

  it.each([
    ['linux', 'en', ['System', 'Start on login'], ['Windows', 'Translucent window']],
    ['linux', 'de', ['System', 'Beim Anmelden starten'], ['Windows', 'Durchscheinendes Fenster']],
    ['windows', 'en', ['Windows', 'Start with Windows', 'Translucent window'], []],
    ['windows', 'de', ['Windows', 'Mit Windows starten', 'Durchscheinendes Fenster'], []],
  ] as const)('on %s in %s the general and appearance panes show %j and never %j', async (platform, language, seen, unseen) => {
    applyPlatform(platform);
    applyLanguage(language);
    render(SettingsPage);
    await settle();
    const text = (await shown('general')) + (await shown('appearance'));
    for (const words of seen) expect(text).toContain(words);
    for (const words of unseen) expect(text).not.toContain(words);
  });
});
