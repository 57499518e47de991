import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InputEvent } from '../core/bridge';
import { applyPlatform } from '../core/platform.svelte';
import { applyLanguage } from '../core/strings/i18n.svelte';
import type { RecorderNative } from './shortcut-recorder.svelte';
import ShortcutRecorder from './ShortcutRecorder.svelte';

// The native side as the recorder sees it: the `input` subscription is kept for the test to emit
// on, and every call lands in one journal so that orders show.
function fakeNative(names: Record<number, string | null> = { 17: 'Ctrl', 75: 'K' }) {
  const journal: string[] = [];
  let handler: ((event: InputEvent) => void) | null = null;
  const native = {
    available: true,
    keyName: vi.fn(async (code: number) => names[code] ?? null),
    record: vi.fn(async () => void journal.push('record')),
    stop: vi.fn(async () => void journal.push('stop')),
    listen: vi.fn(async (h: (event: InputEvent) => void) => {
      handler = h;
      journal.push('listen');
      return () => {
        handler = null;
        journal.push('unlisten');
      };
    }),
    restartInput: vi.fn(async () => void journal.push('restart')),
    notice: vi.fn(),
  } satisfies RecorderNative;
  const emit = (event: InputEvent) => handler?.(event);
  return { native, journal, emit, subscribed: () => handler !== null };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  flushSync();
};

function mount(fake: ReturnType<typeof fakeNative>, keys: number[] = []) {
  const onchange = vi.fn((next: number[]) => fake.journal.push(`change ${next.join(',')}`));
  const view = render(ShortcutRecorder, { keys, label: 'Push-to-talk key', onchange, native: fake.native });
  return { onchange, view, button: () => screen.getByRole('button', { name: 'Push-to-talk key' }) };
}

const cleanups: (() => void)[] = [];

afterEach(() => {
  cleanups.splice(0).forEach((clean) => clean());
  vi.restoreAllMocks();
  document.body.innerHTML = '';
  applyPlatform('linux');
  applyLanguage('en');
});

/** A recorder of Ctrl in a focused page whose own key listener (it closes the settings) is read. */
function mountInPage(fake: ReturnType<typeof fakeNative>) {
  const mounted = mount(fake, [17]);
  const page = vi.fn();
  window.addEventListener('keydown', page);
  cleanups.push(() => window.removeEventListener('keydown', page));
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  return { ...mounted, page };
}

describe('shortcut recorder', () => {
  it.each([
    ['en', [0x10, 0x11, 0x4d], 'Shift + Ctrl + M', [0x4d]],
    ['de', [0x10, 0x11, 0x4d], 'Umschalt + Strg + M', [0x4d]],
    ['de', [0x22, 0xa3, 0xa5], 'Bild ab + Strg rechts + Alt rechts', []],
    ['de', [0x5b, 0x6e, 0x70], 'Super + Num Entf + F1', []],
    ['en', [0x5c, 0x64, 0x6f], 'Right Super + Num 4 + Num /', []],
  ] as const)('on Linux in %s names %j by the page as %j, asking the native side only for characters', async (language, keys, text, asked) => {
    applyLanguage(language);
    const fake = fakeNative({ 0x4d: 'M', 0x10: 'Shift', 0x11: 'Ctrl', 0x5b: 'Left Windows', 0x5c: 'Right Windows' });
    const { button } = mount(fake, [...keys]);
    await settle();
    expect(button().textContent).toBe(text);
    expect(fake.native.keyName.mock.calls.map(([code]) => code)).toEqual(asked);
  });

  it('shows each key name once asked, the code for a key without a name, and "Not set" for none', async () => {
    applyPlatform('windows');
    const fake = fakeNative({ 17: 'Ctrl', 75: null });
    const { button, view } = mount(fake, [17, 75]);
    expect(button().textContent).toBe('… + …');
    await settle();
    expect(button().textContent).toBe('Ctrl + #75');
    await view.rerender({ keys: [75, 17] });
    await settle();
    expect(fake.native.keyName).toHaveBeenCalledTimes(2);
    await view.rerender({ keys: [] });
    expect(button().textContent).toBe('Not set');
  });

  it('takes the recorded keys, then stops the recording and hands the hook back', async () => {
    const fake = fakeNative();
    const { button, onchange } = mount(fake);
    await fireEvent.click(button());
    await settle();
    expect(button().textContent).toBe('Press a key …');
    fake.emit({ kind: 'ptt', active: true });
    fake.emit({ kind: 'recorded', keys: [] });
    fake.emit({ kind: 'recorded', keys: [1, 2, 3, 4, 5] });
    expect(onchange).not.toHaveBeenCalled();
    fake.emit({ kind: 'recorded', keys: [17, 75] });
    await settle();
    expect(fake.journal).toEqual(['listen', 'record', 'unlisten', 'stop', 'change 17,75', 'restart']);
    // A late second answer of the same recording changes nothing.
    fake.emit({ kind: 'recorded', keys: [9] });
    await settle();
    expect(onchange).toHaveBeenCalledTimes(1);
  });

  it('ends on Escape without a change, and the key goes no further', async () => {
    const fake = fakeNative();
    const { button, onchange } = mount(fake, [17]);
    const page = vi.fn();
    window.addEventListener('keydown', page);
    try {
    await fireEvent.click(button());
    await settle();
    await fireEvent.keyDown(button(), { key: 'Escape' });
    await settle();
    expect(page).not.toHaveBeenCalled();
    expect(onchange).not.toHaveBeenCalled();
    expect(fake.journal).toEqual(['listen', 'record', 'unlisten', 'stop', 'restart']);
    // Not recording, Escape belongs to the page again (it closes the settings).
    await fireEvent.keyDown(button(), { key: 'Escape' });
    expect(page).toHaveBeenCalledTimes(1);
    } finally {
    window.removeEventListener('keydown', page);
    }
  });

  it('shows "voice.hookFailed" and ends when the recording cannot start', async () => {
    const fake = fakeNative();
    fake.native.record.mockRejectedValueOnce('input hook thread died');
    const { button } = mount(fake, [17]);
    await fireEvent.click(button());
    await settle();
    expect(fake.native.notice).toHaveBeenCalledWith('voice.hookFailed');
    expect(fake.subscribed()).toBe(false);
    expect(fake.native.stop).toHaveBeenCalledTimes(1);
    expect(fake.native.restartInput).toHaveBeenCalledTimes(1);
    expect(button().textContent).toBe('Ctrl');
  });

  it('drops a binding recorded after it was closed while recording', async () => {
    const fake = fakeNative();
    const { button, onchange, view } = mount(fake);
    await fireEvent.click(button());
    await settle();
    const late = fake.native.listen.mock.calls[0][0];
    view.unmount();
    await settle();
    late({ kind: 'recorded', keys: [17, 75] });
    await settle();
    expect(onchange).not.toHaveBeenCalled();
    expect(fake.journal).toEqual(['listen', 'record', 'unlisten', 'stop', 'restart']);
  });

  it('drops the subscription that comes after it was closed while subscribing', async () => {
    const fake = fakeNative();
    let subscribed: (stop: () => void) => void = () => {};
    fake.native.listen.mockImplementationOnce(() => new Promise((resolve) => (subscribed = resolve)));
    const { button, view } = mount(fake);
    await fireEvent.click(button());
    view.unmount();
    await settle();
    const unlisten = vi.fn();
    subscribed(unlisten);
    await settle();
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(fake.native.record).not.toHaveBeenCalled();
  });

  it('clears the binding and hands the hook back', async () => {
    const fake = fakeNative();
    const { onchange } = mount(fake, [17]);
    await fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await settle();
    expect(onchange).toHaveBeenCalledWith([]);
    expect(fake.native.restartInput).toHaveBeenCalledTimes(1);
  });

  // The native hook sees the key press before the page does, and it may report before the page's
  // key event arrives, even before `input_record` itself answered.
  describe.each([
    ['the hook reports Escape, then the page sees it', ['hook', 'page'], [27]],
    ['the page sees Escape, then the hook reports it', ['page', 'hook'], [27]],
    ['the hook reports Shift and Escape, then the page sees Escape', ['hook', 'page'], [16, 27]],
  ])('Escape while input_record has not answered: %s', (_, order, reported) => {
    it('ends the recording without a change, and no Escape of it reaches the page', async () => {
      const fake = fakeNative();
      let answer: () => void = () => {};
      fake.native.record.mockImplementationOnce(
        () =>
          new Promise<undefined>((resolve) => {
            answer = () => {
              fake.journal.push('record');
              resolve(undefined);
            };
          }),
      );
      const { button, onchange, page } = mountInPage(fake);
      await fireEvent.click(button());
      await settle();
      expect(fake.native.record).toHaveBeenCalledTimes(1);
      const late = fake.native.listen.mock.calls[0][0];
      for (const step of order) {
        if (step === 'hook') late({ kind: 'recorded', keys: reported });
        else await fireEvent.keyDown(button(), { key: 'Escape' });
        await settle();
      }
      answer();
      await settle();
      expect(page).not.toHaveBeenCalled();
      expect(onchange).not.toHaveBeenCalled();
      expect(button().textContent).toBe('Ctrl');
      expect(fake.journal.filter((call) => call === 'stop' || call === 'restart')).toEqual(['stop', 'restart']);
      // The recording's Escape is used up: the next one belongs to the page again.
      await fireEvent.keyDown(button(), { key: 'Escape' });
      expect(page).toHaveBeenCalledTimes(1);
    });
  });

  it('an Escape the hook reported is used up by the next other key, so a later Escape closes the page', async () => {
    const fake = fakeNative();
    const { button, onchange, page } = mountInPage(fake);
    await fireEvent.click(button());
    await settle();
    fake.emit({ kind: 'recorded', keys: [27] });
    await settle();
    await fireEvent.keyDown(button(), { key: 'a' });
    await fireEvent.keyDown(button(), { key: 'Escape' });
    expect(page.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(['a', 'Escape']);
    expect(onchange).not.toHaveBeenCalled();
  });

  it('a held Escape that cancelled a recording does not close the page as it repeats', async () => {
    const fake = fakeNative();
    const { button, onchange, page } = mountInPage(fake);
    await fireEvent.click(button());
    await settle();
    await fireEvent.keyDown(button(), { key: 'Escape' });
    await settle();
    await fireEvent.keyDown(button(), { key: 'Escape', repeat: true });
    await fireEvent.keyDown(button(), { key: 'Escape', repeat: true });
    expect(page).not.toHaveBeenCalled();
    await fireEvent.keyUp(button(), { key: 'Escape' });
    await fireEvent.keyDown(button(), { key: 'Escape' });
    expect(page).toHaveBeenCalledTimes(1);
    expect(onchange).not.toHaveBeenCalled();
  });
});
