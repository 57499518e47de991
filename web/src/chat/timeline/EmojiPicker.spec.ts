import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { translate } from '../../core/strings/i18n.svelte';
import EmojiPicker from './EmojiPicker.svelte';

describe('EmojiPicker', () => {
  it('focuses the first emoji, walks the grid with the arrows and picks with a click', async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(EmojiPicker, { onPick, onClose });
    expect(screen.getByRole('dialog', { name: translate('chat.react') })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('👍');
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(document.activeElement?.textContent).toBe('👀'); // down a row of 8 to 🔥, then one right
    await fireEvent.click(document.activeElement!);
    expect(onPick).toHaveBeenCalledWith('👀');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('closes on Escape without passing it on, and on a press outside', async () => {
    const onClose = vi.fn();
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    render(EmojiPicker, { onClose });
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect([onClose.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
    await fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
    window.removeEventListener('keydown', outer);
  });
});
