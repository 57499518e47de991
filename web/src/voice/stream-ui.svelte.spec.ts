import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import { settings } from '../core/settings.svelte';
import { appStore } from '../layout/app-store.svelte';
import { fakeShare, fakeSource, liveStream } from './fixtures/fake-share.svelte';
import StreamDialog from './StreamDialog.svelte';
import StreamView from './StreamView.svelte';

beforeAll(() => {
  installDialog();
  // The engine's stream object, which the preview hands its track to.
  vi.stubGlobal('MediaStream', class { constructor(readonly tracks: unknown[]) {} });
});

beforeEach(() => {
  Object.assign(appStore, { me: { id: '1', displayName: 'Me' }, users: { '2': { id: '2', displayName: 'Ann' }, '3': { id: '3', displayName: 'Bo' } }, voiceStates: {} });
  settings.stream = { surface: 'window', resolution: '720', fps: 60, content: 'auto', audio: true };
});

afterEach(() => {
  document.body.innerHTML = '';
});

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('share dialog', () => {
  it('starts from the stored settings and goes live with the choices made', async () => {
    const share = fakeShare({ dialog: true });
    render(StreamDialog, { share, inShell: true });
    expect(screen.getByText('Share screen')).toBeTruthy();
    expect(button('Go live').disabled).toBe(true);
    expect(screen.getByText('Upload: 4 Mbit/s')).toBeTruthy();
    await fireEvent.click(button('Choose what to share Pick a window or a screen.'));
    expect(share.pick).toHaveBeenCalled();
    // The engine here has no window picker: the screen comes back as it is and the dialog says so.
    share.pending = fakeSource('monitor');
    flushSync();
    expect(document.querySelector('[data-source-name]')?.textContent).toBe('Entire screen');
    expect(screen.getByText('Everyone watching sees your whole screen, including notifications.')).toBeTruthy();
    expect(screen.getByText('Share the system sound')).toBeTruthy();
    await fireEvent.click(screen.getByRole('radio', { name: '1080p' }));
    await fireEvent.click(screen.getByRole('radio', { name: '30' }));
    await fireEvent.click(screen.getByRole('switch', { name: 'Sound' }));
    expect(screen.getByText('Upload: 5 Mbit/s')).toBeTruthy();
    await fireEvent.click(button('Go live'));
    expect(share.goLive).toHaveBeenCalledWith({ surface: 'window', resolution: '1080', fps: 30, content: 'auto', audio: false });
    expect(share.dialog).toBe(false);
    expect(share.cancelPending).not.toHaveBeenCalled();
  });

  it('cancelling drops a source that never went live; while live it applies instead', async () => {
    const share = fakeShare({ dialog: true, pending: fakeSource('window', { title: 'Clock', app: 'xclock' }) });
    render(StreamDialog, { share, inShell: false });
    expect(screen.getByText('Clock')).toBeTruthy();
    expect(screen.getByText('xclock')).toBeTruthy();
    expect(screen.queryByRole('switch', { name: 'Sound' })).toBeNull();
    await fireEvent.click(button('Cancel'));
    expect(share.cancelPending).toHaveBeenCalledTimes(1);

    const live = fakeShare({ dialog: true, own: liveStream(), current: fakeSource('window') });
    document.body.innerHTML = '';
    render(StreamDialog, { share: live, inShell: true });
    expect(screen.getByText('Stream settings')).toBeTruthy();
    expect(screen.getByText('Your viewers see the new source at once.')).toBeTruthy();
    // The live stream's settings, not the stored ones.
    expect((screen.getByRole('radio', { name: '1080p' }) as HTMLElement).getAttribute('aria-checked')).toBe('true');
    await fireEvent.click(button('Apply'));
    expect(live.update).toHaveBeenCalledWith(liveStream().cfg);
    expect(live.cancelPending).not.toHaveBeenCalled();
  });
});

describe('stream view', () => {
  it.each([
    [4, '2'],
    [5, '3'],
  ])('shows %i streams without a focus in a grid of %s columns', (count, columns) => {
    const watching = Array.from({ length: count }, (_, i) => String(i + 10));
    render(StreamView, { share: fakeShare({ watching, view: true }) });
    expect(document.querySelector('[data-columns]')?.getAttribute('data-columns')).toBe(columns);
    expect(screen.getByRole('heading').textContent).toBe(`${count} streams`);
    expect(screen.getAllByText('Loading the stream …')).toHaveLength(count);
  });

  it('a single remote stream: named, muted and unmuted back to 70, stopped watching', async () => {
    const share = fakeShare({ watching: ['2'], focus: '2', view: true, volumes: { '2': 70 } });
    render(StreamView, { share });
    expect(screen.getByRole('heading').textContent).toBe('\u2068Ann\u2069’s stream');
    await fireEvent.click(button('Mute stream'));
    expect(share.volumes['2']).toBe(0);
    await fireEvent.click(button('Unmute stream'));
    expect(share.volumes['2']).toBe(70);
    await fireEvent.click(button('Stop watching'));
    expect(share.unwatch).toHaveBeenCalledWith('2');
  });

  it('the own preview shows its viewers; the grid button clears the focus', async () => {
    const share = fakeShare({ watching: ['1', '2'], focus: '1', view: true, viewers: ['2', '3'] });
    render(StreamView, { share });
    expect(screen.getByRole('heading').textContent).toBe('Your stream');
    expect(screen.getByTitle('Ann, Bo').textContent).toBe('2');
    expect(screen.queryByRole('button', { name: 'Mute stream' })).toBeNull();
    await fireEvent.click(button('Grid'));
    expect(share.focus).toBeNull();
    expect(button('Close stream')).toBeTruthy();
  });

  it('hands F11 and Escape to the share', async () => {
    const share = fakeShare({ watching: ['2'], view: true });
    render(StreamView, { share });
    await fireEvent.keyDown(window, { key: 'F11' });
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect((share.viewKey as ReturnType<typeof vi.fn>).mock.calls).toEqual([['F11'], ['Escape']]);
  });

  // The settings page and dialogs lie over the view; their Escape is theirs, and F11 is not the view's.
  it.each([
    ['the settings page is open', () => (appStore.settingsOpen = true)],
    ['a dialog is open', () => document.body.append(Object.assign(document.createElement('dialog'), { open: true }))],
  ])('leaves F11 and Escape alone while %s', async (_, cover) => {
    const share = fakeShare({ watching: ['2'], view: true, theater: true, viewKey: vi.fn(() => true) });
    render(StreamView, { share });
    cover();
    for (const key of ['F11', 'Escape']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
    }
    expect(share.viewKey).not.toHaveBeenCalled();
    appStore.settingsOpen = false;
  });
});
