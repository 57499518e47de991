import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore as store } from '../layout/app-store.svelte';
import { notices } from '../layout/notices.svelte';
import { readyPayload } from '../nav/fixtures/ready';
import NotificationsPane from './panes/NotificationsPane.svelte';

const shell = await vi.hoisted(async () => (await import('../../test-support/fake-shell')).installFakeShell());

beforeEach(() => {
  shell.reset();
  notices.length = 0;
  Object.assign(settings, defaultSettings());
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  store.reset();
  store.dispatch('ready', readyPayload());
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const settle = async () => {
  for (let i = 0; i < 3; i++) {
    await Promise.resolve();
    await tick();
  }
};
const toggle = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;
const testButton = () => screen.getByRole('button', { name: 'Send a test' }) as HTMLButtonElement;
const quietShown = () => screen.queryByText('Quiet hours are active right now.') !== null;

async function type(label: string, value: string, commit: 'change' | 'Enter' = 'change') {
  const field = screen.getByLabelText(label) as HTMLInputElement;
  await fireEvent.input(field, { target: { value } });
  if (commit === 'Enter') await fireEvent.keyDown(field, { key: 'Enter' });
  else await fireEvent.change(field);
  await settle();
  return field;
}

describe('notifications pane', () => {
  it('disables the preview, the stream alerts and the test while desktop notifications are off', async () => {
    render(NotificationsPane);
    const dependent = () => [toggle('Message preview').disabled, toggle('Stream alerts').disabled, testButton().disabled];
    expect(dependent()).toEqual([false, false, false]);
    await fireEvent.click(toggle('Desktop notifications'));
    expect(settings.toasts).toBe(false);
    expect(dependent()).toEqual([true, true, true]);
  });

  it('sends the test notification, and tells the user when showing it fails', async () => {
    render(NotificationsPane);
    await fireEvent.click(testButton());
    await settle();
    expect(shell.named('notify_show')).toEqual([{ toast: { title: 'Quillmarch', body: 'Notifications are working.', tag: 'test', args: '' } }]);
    expect(notices).toEqual([]);

    shell.answers.set('notify_show', () => {
      throw 'toast failed';
    });
    await fireEvent.click(testButton());
    await settle();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['That did not work.', 'error']]);
  });

  it.each([
    ['07:30', 450, '07:30'],
    ['23:59', 1439, '23:59'],
    ['7:30', 1320, '22:00'],
    ['24:00', 1320, '22:00'],
    ['12:75', 1320, '22:00'],
    ['', 1320, '22:00'],
  ])('a typed start "%s" leaves quiet.from at %i and the field showing %s', async (typed, stored, shown) => {
    for (const commit of ['change', 'Enter'] as const) {
      settings.quiet.from = 1320;
      const view = render(NotificationsPane);
      const field = await type('From', typed, commit);
      expect(settings.quiet.from).toBe(stored);
      expect(field.value).toBe(shown);
      view.unmount();
    }
  });

  it('shows the quiet-hours notice once the span begins while the pane is open, and at once on a change', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(2026, 2, 4, 21, 59, 30));
    Object.assign(settings.quiet, { enabled: true, from: 1320, to: 480 });
    render(NotificationsPane);
    expect(quietShown()).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    await settle();
    expect(quietShown()).toBe(true);

    await type('To', '22:00');
    expect(settings.quiet.to).toBe(1320);
    expect(quietShown()).toBe(false);
    await fireEvent.click(toggle('Enable quiet hours'));
    await type('To', '08:00');
    expect(quietShown()).toBe(false);
    await fireEvent.click(toggle('Enable quiet hours'));
    expect(quietShown()).toBe(true);
  });

  it('shows the notice while the status is do not disturb, outside quiet hours too', async () => {
    render(NotificationsPane);
    expect(quietShown()).toBe(false);
    store.me!.status = 'dnd';
    await settle();
    expect(quietShown()).toBe(true);
  });
});
