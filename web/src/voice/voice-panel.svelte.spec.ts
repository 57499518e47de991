import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../layout/app-store.svelte';
import { usePanelVoice, type PanelVoice } from './panel-voice.svelte';
import { installDialog } from '../../test-support/dialog';
import { menu } from '../layout/menu.svelte';
import { fakeShare, fakeSource, liveStream } from './fixtures/fake-share.svelte';
import VoicePanel from './VoicePanel.svelte';

type FakeVoice = { -readonly [K in keyof PanelVoice]: PanelVoice[K] };

function fakeVoice(change: Partial<FakeVoice> = {}): FakeVoice {
  const voice: FakeVoice = $state({
    channelId: 'v1',
    status: 'connected',
    ping: 42,
    quality: {},
    encrypted: true,
    playbackBlocked: false,
    healing: false,
    healingShown: false,
    listenOnly: false,
    elevatedForeground: false,
    serverMuted: false,
    listener: false,
    noScreen: false,
    leave: vi.fn(),
    resumeAudio: vi.fn(async () => {}),
    ...change,
  });
  return voice;
}

beforeEach(() => {
  Object.assign(appStore, {
    me: { id: '1', displayName: 'Me' },
    users: { '2': { id: '2', displayName: 'Ann' } },
    spaces: { s1: { id: 's1', name: 'Lab' }, s2: { id: 's2', name: 'Other' } },
    spaceOrder: ['s1', 's2'],
    channels: {
      v1: { id: 'v1', kind: 'voice', spaceId: 's1', name: 'Lounge' },
      t1: { id: 't1', kind: 'text', spaceId: 's1', name: 'general' },
      t2: { id: 't2', kind: 'text', spaceId: 's2', name: 'random' },
      d1: { id: 'd1', kind: 'dm', memberIds: ['1', '2'] },
    },
    spaceId: 's2',
    channelId: 't2',
  });
});

afterEach(() => {
  usePanelVoice(null);
  document.body.innerHTML = '';
});

const panel = () => screen.queryByRole('region', { name: 'Voice' });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const dot = () => document.querySelector('[data-dot]')?.getAttribute('data-dot');

describe('voice panel', () => {
  it('is there only while the session is in a channel the client knows', () => {
    const voice = fakeVoice({ channelId: null });
    usePanelVoice(voice);
    render(VoicePanel);
    expect(panel()).toBeNull();
    voice.channelId = 'gone';
    flushSync();
    expect(panel()).toBeNull();
    voice.channelId = 'v1';
    flushSync();
    expect(panel()).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Lounge · Lab' })).toBeTruthy();
  });

  it('follows the session from connecting to a slow connection', () => {
    const voice = fakeVoice({ status: 'connecting', ping: null });
    render(VoicePanel, { voice });
    expect(screen.getByText('Connecting …')).toBeTruthy();
    expect(dot()).toBe('wait');
    expect(screen.queryByRole('button', { name: 'Share screen' })).toBeNull();
    voice.status = 'connected';
    voice.ping = 180;
    flushSync();
    expect(screen.getByText('Voice connected')).toBeTruthy();
    expect(screen.getByText('180 ms')).toBeTruthy();
    expect(dot()).toBe('ok');
    voice.quality = { '1': 'poor' };
    flushSync();
    expect(dot()).toBe('bad');
  });

  it('leaves through the session', async () => {
    const voice = fakeVoice();
    render(VoicePanel, { voice });
    await fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect(voice.leave).toHaveBeenCalledTimes(1);
  });

  it('resumes blocked audio through the session', async () => {
    const voice = fakeVoice({ playbackBlocked: true, healing: true });
    render(VoicePanel, { voice });
    expect(screen.queryByText('Someone’s audio is not arriving – repairing the connection …')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'The browser blocks sound – click here to enable it.' }));
    expect(voice.resumeAudio).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['one peer’s trouble', { healing: true, healingShown: false }, false],
    ['the user’s own media', { healing: true, healingShown: true }, true],
  ])('says it repairs the connection only for %s', (_, state, shown) => {
    render(VoicePanel, { voice: fakeVoice(state) });
    expect(screen.queryByText('Someone’s audio is not arriving – repairing the connection …') !== null).toBe(shown);
  });

  it.each([
    [false, null],
    [true, 'Screen sharing is not allowed here.'],
  ])('keeps sharing disabled (screens forbidden: %s)', (noScreen, title) => {
    render(VoicePanel, { voice: fakeVoice({ noScreen }) });
    const share = screen.getByRole('button', { name: 'Share screen' }) as HTMLButtonElement;
    expect(share.disabled).toBe(true);
    expect(share.getAttribute('title')).toBe(title);
  });

  it.each([
    ['a space voice channel while another space is shown', 'v1', 'Lounge · Lab', 's1', 't1'],
    ['a direct message', 'd1', 'Ann', '@me', 'd1'],
  ])('opens the place of %s', async (_, channelId, name, spaceId, shownChannel) => {
    render(VoicePanel, { voice: fakeVoice({ channelId }) });
    await fireEvent.click(screen.getByRole('button', { name }));
    expect([appStore.spaceId, appStore.channelId]).toEqual([spaceId, shownChannel]);
  });

  it('shares through the screen share, and leads back to watched streams', async () => {
    const share = fakeShare({ watching: ['2'], view: false });
    render(VoicePanel, { voice: fakeVoice({ share }) });
    await fireEvent.click(button('Share screen'));
    expect(share.share).toHaveBeenCalledTimes(1);
    await fireEvent.click(button('Back to the stream'));
    expect(share.open).toHaveBeenCalledTimes(1);
    share.busy = true;
    flushSync();
    expect(button('Share screen').disabled).toBe(true);
  });

  it('while live shows the stream, its viewers and its sound, with switch, settings and stop', async () => {
    installDialog();
    vi.stubGlobal('MediaStream', class { constructor(readonly tracks: unknown[]) {} });
    const share = fakeShare({ own: liveStream({ audio: { kind: 'app', processName: 'xclock' } }), current: fakeSource('window', { title: 'Clock', app: 'xclock' }), viewers: ['2'] });
    render(VoicePanel, { voice: fakeVoice({ share }), shell: true });
    expect(screen.queryByRole('button', { name: 'Share screen' })).toBeNull();
    const live = screen.getByTitle('Ann');
    expect(live.textContent).toContain('You are live');
    expect(live.textContent).toContain('xclock');
    expect(screen.getByRole('img', { name: 'Viewers' }).textContent).toBe('1');
    await fireEvent.click(live);
    expect(share.watch).toHaveBeenCalledWith('1');
    await fireEvent.click(button('Change source'));
    expect(share.pick).toHaveBeenCalledTimes(1);
    await fireEvent.click(button('Stream settings'));
    expect(share.dialog).toBe(true);
    share.dialog = false;
    await fireEvent.click(button('Stop stream'));
    expect(share.stop).toHaveBeenCalledTimes(1);

    await fireEvent.click(button('Sound from xclock'));
    await vi.waitFor(() => expect(menu.open).toBe(true));
    expect(menu.items.map((i) => ('label' in i ? i.label : 'heading' in i ? i.heading : '-'))).toEqual(['Sound source', 'No sound', '-', 'Shared window (automatic)', 'Entire system sound']);
    (menu.items[4] as { action: () => void }).action();
    expect(share.pickAudio).toHaveBeenCalledWith('system');

    share.own = liveStream({ silent: true, audio: { kind: 'app', processName: 'xclock' } });
    flushSync();
    expect(screen.getByText('xclock makes no sound at the moment.')).toBeTruthy();
  });
});
