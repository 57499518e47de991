import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import Button from './Button.svelte';
import Select from './Select.svelte';
import SegmentedControl from './SegmentedControl.svelte';
import Slider from './Slider.svelte';
import Toggle from './Toggle.svelte';
import WindowCaption from './WindowCaption.svelte';
import { stepIndex } from './roving';

beforeAll(installDialog);

const OPTIONS = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta' },
  { value: 'c', label: 'Gamma' },
];

describe('Button', () => {
  it('cannot be clicked while busy, even when not disabled, and says so', async () => {
    const onclick = vi.fn();
    render(Button, { props: { busy: true, onclick, 'data-x': '1' } });
    const button = screen.getByRole('button');
    expect(button).toHaveProperty('disabled', true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.getAttribute('data-x')).toBe('1');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.querySelector('.spinner')?.getAttribute('style')).toContain('width: 12px');
    await fireEvent.click(button);
    expect(onclick).not.toHaveBeenCalled();
  });
});

describe('Toggle', () => {
  it('flips on a click and reports the new value; a change from the parent reports nothing', async () => {
    const onchange = vi.fn();
    const view = render(Toggle, { props: { label: 'Sounds', checked: false, onchange } });
    const toggle = screen.getByRole('switch', { name: 'Sounds' });
    await fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(onchange).toHaveBeenCalledExactlyOnceWith(true);
    await view.rerender({ checked: false });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(onchange).toHaveBeenCalledTimes(1);
  });
});

describe('Select', () => {
  it('reports a chosen option', async () => {
    const onchange = vi.fn();
    render(Select, { props: { label: 'Theme', options: OPTIONS, value: 'a', onchange } });
    const select = screen.getByRole('combobox', { name: 'Theme' }) as HTMLSelectElement;
    expect(select.value).toBe('a');
    select.value = 'c';
    await fireEvent.change(select);
    expect(onchange).toHaveBeenCalledExactlyOnceWith('c');
  });
});

describe('SegmentedControl', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowDown', 2, 0],
    ['ArrowLeft', 0, 2],
    ['ArrowUp', 1, 0],
    ['Home', 1, null],
    ['Enter', 1, null],
  ])('%s from option %i goes to %s', (key, from, to) => {
    expect(stepIndex(key, from, 3)).toBe(to);
  });

  function setup(value = 'c') {
    const onchange = vi.fn();
    render(SegmentedControl, { props: { label: 'Size', options: OPTIONS, value, onchange } });
    return { onchange, radios: screen.getAllByRole('radio') };
  }

  it('is a group with one tab stop on the checked option', () => {
    const { radios } = setup('b');
    expect(screen.getByRole('radiogroup', { name: 'Size' }).hasAttribute('tabindex')).toBe(false);
    expect(radios.map((r) => [r.getAttribute('aria-checked'), r.tabIndex])).toEqual([
      ['false', -1],
      ['true', 0],
      ['false', -1],
    ]);
  });

  it('wraps from the last option to the first with the arrow keys and moves the focus', async () => {
    const { onchange, radios } = setup('c');
    radios[2].focus();
    await fireEvent.keyDown(radios[2], { key: 'ArrowRight' });
    await new Promise((r) => setTimeout(r, 0));
    expect(onchange).toHaveBeenCalledExactlyOnceWith('a');
    expect(document.activeElement).toBe(radios[0]);
    expect(radios[0].tabIndex).toBe(0);
  });

  it('calls nothing for a click on the checked option or another key', async () => {
    const { onchange, radios } = setup('c');
    await fireEvent.click(radios[2]);
    await fireEvent.keyDown(radios[2], { key: 'a' });
    expect(onchange).not.toHaveBeenCalled();
    await fireEvent.click(radios[1]);
    expect(onchange).toHaveBeenCalledExactlyOnceWith('b');
  });
});

describe('Slider', () => {
  it('reports moves and a double-click reset, formatting the value', async () => {
    const onchange = vi.fn();
    render(Slider, { props: { label: 'Volume', value: 100, min: 0, max: 200, step: 5, reset: 100, format: (v: number) => `${v} %`, onchange } });
    const input = screen.getByRole('slider', { name: 'Volume' }) as HTMLInputElement;
    input.value = '150';
    await fireEvent.input(input);
    expect(screen.getByText('150 %')).toBeTruthy();
    await fireEvent.dblClick(input);
    expect(onchange.mock.calls).toEqual([[150], [100]]);
    expect(screen.getByText('100 %')).toBeTruthy();
  });

  it('ignores a double-click without a reset value', async () => {
    const onchange = vi.fn();
    render(Slider, { props: { label: 'Volume', value: 30, onchange } });
    await fireEvent.dblClick(screen.getByRole('slider'));
    expect(onchange).not.toHaveBeenCalled();
    flushSync();
  });
});

describe('WindowCaption outside the shell', () => {
  it('draws no buttons', () => {
    render(WindowCaption);
    expect(screen.queryAllByRole('button')).toEqual([]);
  });
});

afterEach(() => {
  document.body.innerHTML = '';
});
