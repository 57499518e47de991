import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore } from './app-store.svelte';
import MainLayout from './MainLayout.svelte';
import { callStore } from '../voice/call-store.svelte';
import { usePanelVoice, type PanelVoice } from '../voice/panel-voice.svelte';

const save = vi.fn(async () => {});

function resize(width: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
  window.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  vi.useFakeTimers();
  save.mockClear();
  useSettingsStorage({ enabled: true, load: async () => '{}', save });
  Object.assign(appStore, {
    me: { id: '1' },
    spaces: { s1: { id: 's1', name: 'Lab' } },
    spaceOrder: ['s1'],
    channels: { c1: { id: 'c1', kind: 'text', spaceId: 's1', name: 'general', topic: 'talk' } },
    spaceId: 's1',
    channelId: 'c1',
    searchOpen: false,
    conn: 'ready',
  });
  settings.showMembers = true;
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const members = () => document.querySelector('aside.members');

describe('MainLayout members panel', () => {
  it.each([
    [1099, false],
    [1100, true],
  ])('at %i pixels toggling changes the saved setting: %s', async (width, saved) => {
    resize(width);
    render(MainLayout);
    await tick();
    const visibleBefore = members() !== null;
    // Narrow windows start with the list hidden; wide ones follow the setting (on).
    expect(visibleBefore).toBe(width >= 1100);
    await fireEvent.click(screen.getByRole('button', { name: 'Show or hide members' }));
    await tick();
    expect(members() !== null).toBe(!visibleBefore);
    expect(settings.showMembers).toBe(!saved);
    vi.advanceTimersByTime(400);
    expect(save).toHaveBeenCalledTimes(saved ? 1 : 0);
  });

  it('hides the list while search is open and on the home view', async () => {
    resize(1200);
    render(MainLayout);
    await tick();
    expect(members()).not.toBeNull();
    appStore.searchOpen = true;
    await tick();
    expect(members()).toBeNull();
    appStore.searchOpen = false;
    appStore.spaceId = '@me';
    appStore.channelId = null;
    await tick();
    expect(members()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Show or hide members' })).toBeNull();
  });
});

describe('MainLayout title bar and keys', () => {
  it('shows the channel, its topic and opens search with Ctrl+F', async () => {
    resize(1200);
    render(MainLayout);
    await tick();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('general');
    expect(screen.getByText('talk')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Search (Ctrl+F)' })).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(appStore.searchOpen).toBe(true);
  });

  it('offers a call in a direct channel with a friend only', async () => {
    const start = vi.spyOn(callStore, 'start').mockResolvedValue();
    render(MainLayout);
    await tick();
    expect(screen.queryByRole('button', { name: 'Start call' })).toBeNull();
    appStore.channels.d1 = { id: 'd1', kind: 'dm', memberIds: ['1', '2'] };
    appStore.relationships = { '2': { userId: '2', kind: 'friend', user: { id: '2' } } };
    appStore.spaceId = '@me';
    appStore.channelId = 'd1';
    await tick();
    await fireEvent.click(screen.getByRole('button', { name: 'Start call' }));
    expect(start).toHaveBeenCalledWith('d1');
    appStore.relationships = { '2': { userId: '2', kind: 'blocked', user: { id: '2' } } };
    await tick();
    expect(screen.queryByRole('button', { name: 'Start call' })).toBeNull();
    expect(screen.getByRole('note').textContent).toContain('You blocked this person.');
    appStore.relationships = {};
    start.mockRestore();
  });

  it('shows the offline banner with a retry', async () => {
    const nudge = vi.spyOn(appStore, 'nudge');
    appStore.conn = 'offline';
    render(MainLayout);
    await tick();
    expect(screen.getByRole('alert').textContent).toContain('No connection to the server.');
    await fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(nudge).toHaveBeenCalledTimes(1);
  });
});

describe('MainLayout sidebar', () => {
  it('puts the voice panel above the user panel while in voice', async () => {
    appStore.channels.v1 = { id: 'v1', kind: 'voice', spaceId: 's1', name: 'Lounge' };
    usePanelVoice({ channelId: 'v1', status: 'connected', ping: 20, quality: {}, leave() {} } as unknown as PanelVoice);
    render(MainLayout);
    await tick();
    const panels = document.querySelector('aside.sidebar .panels')!;
    expect([...panels.children].map((child) => child.getAttribute('aria-label') ?? child.className.split(' ')[0])).toEqual([
      'Voice',
      'user-panel',
    ]);
    usePanelVoice(null);
  });
});

describe('MainLayout title bar', () => {
  it.each([
    ['music', 'lucide-music'],
    [null, 'lucide-hash'],
  ])('draws a channel with the icon key %j as %s', async (icon, drawn) => {
    appStore.channels.c1 = { ...appStore.channels.c1, icon };
    render(MainLayout);
    await tick();
    const title = document.querySelector('.titlebar .title svg');
    expect(title?.getAttribute('class')).toContain(drawn);
  });
});


describe('MainLayout home without spaces', () => {
  const friend = { '2': { userId: '2', kind: 'friend', user: { id: '2', username: 'bo' } } };
  const asking = { '2': { userId: '2', kind: 'pending_in', user: { id: '2', username: 'bo' } } };
  const direct = { d1: { id: 'd1', kind: 'dm', memberIds: ['1', '2'] } };

  it.each([
    { having: 'nothing at all', channels: {}, relationships: {}, empty: true },
    { having: 'a friend', channels: {}, relationships: friend, empty: false },
    { having: 'a request to accept', channels: {}, relationships: asking, empty: false },
    { having: 'a direct channel', channels: direct, relationships: {}, empty: false },
  ])('with $having shows the empty state: $empty', async ({ channels, relationships, empty }) => {
    Object.assign(appStore, { spaces: {}, spaceOrder: [], channels, relationships, spaceId: '@me', channelId: null });
    render(MainLayout);
    await tick();
    expect(screen.queryByText('No spaces yet') !== null).toBe(empty);
    // The friends view is where a request is accepted.
    expect(screen.queryByRole('heading', { name: 'Add friend' }) !== null).toBe(!empty);
    appStore.relationships = {};
  });
});
