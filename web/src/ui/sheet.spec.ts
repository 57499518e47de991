import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import SheetHost from './fixtures/SheetHost.svelte';

beforeAll(installDialog);
afterEach(() => (document.body.innerHTML = ''));

const settle = () => new Promise((r) => setTimeout(r, 0)).then(tick);

async function openSheet() {
  const onclose = vi.fn();
  const view = render(SheetHost, { props: { open: true, onclose } });
  await settle();
  const dialog = document.querySelector('dialog')!;
  return { onclose, view, dialog, state: () => screen.getByTestId('state').textContent };
}

describe('Sheet', () => {
  it('opens modally with its content, named by its title, focusing the first enabled field', async () => {
    const { dialog } = await openSheet();
    expect(dialog.open).toBe(true);
    expect(screen.getByRole('heading', { name: 'Rename' }).id).toBe(dialog.getAttribute('aria-labelledby'));
    expect(dialog.style.width).toBe('420px');
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    expect(screen.getByText('Save')).toBeTruthy();
  });

  it('a close of the dialog itself (Escape) sets open false and calls onclose once', async () => {
    const { dialog, onclose, state } = await openSheet();
    dialog.close();
    dialog.close();
    await settle();
    expect(onclose).toHaveBeenCalledTimes(1);
    expect(state()).toBe('false');
    expect(screen.queryByText('Body text')).toBeNull();
  });

  it('closing from the parent calls no onclose', async () => {
    const { dialog, onclose, view } = await openSheet();
    await view.rerender({ open: false });
    await settle();
    expect(dialog.open).toBe(false);
    expect(onclose).not.toHaveBeenCalled();
  });

  it('a press on the backdrop closes it, a press or click inside does not', async () => {
    const { dialog, onclose } = await openSheet();
    await fireEvent.mouseDown(screen.getByText('Body text'));
    await fireEvent.click(screen.getByText('Body text'));
    await settle();
    expect(dialog.open).toBe(true);
    await fireEvent.mouseDown(dialog);
    await settle();
    expect(dialog.open).toBe(false);
    expect(onclose).toHaveBeenCalledTimes(1);
  });
});
