import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { avatarHue, dotSize, initials, showsDot } from './avatar';
import Avatar from './Avatar.svelte';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('avatar initials', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada', 'A'],
    ['  grace   brewster murray hopper ', 'GB'],
    ['', '?'],
    ['   ', '?'],
    [null, '?'],
    ['émile zola', 'ÉZ'],
    ['😀 smile', '😀S'],
    ['tab\tseparated', 'TS'],
  ])('%j gives %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('avatar hue', () => {
  // Expected hues worked out with exact integer arithmetic; the long ids overflow a double's exact
  // range and the unsigned 32-bit step, so a float hash or a signed remainder gets them wrong.
  it.each([
    ['', 45],
    ['0', 262],
    ['1', 330],
    ['7', 211],
    ['42', 190],
    ['123456789012345678', 0],
    ['18446744073709551615', 145],
    ['98765432109876543210', 190],
  ])('id %j has hue %i', (id, hue) => {
    expect(avatarHue(id)).toBe(hue);
  });
});

describe('presence dot', () => {
  it.each([
    [20, 8],
    [32, 10],
    [40, 13],
    [80, 26],
  ])('a %i pixel avatar has a %i pixel dot', (size, dot) => {
    expect(dotSize(size)).toBe(dot);
  });

  it('draws a dot for every presence but invisible', () => {
    expect(['online', 'idle', 'dnd', 'offline'].every(showsDot)).toBe(true);
    expect([undefined, null, 'invisible'].some(showsDot)).toBe(false);
  });
});

describe('Avatar', () => {
  it('shows the initials while a picture fails, and tries the next address it is given', async () => {
    const { container, rerender } = render(Avatar, { id: '7', name: 'Ada Lovelace', src: '/a.png' });
    await fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.initials')!.textContent).toBe('AL');
    await rerender({ id: '7', name: 'Ada Lovelace', src: '/b.png' });
    expect(container.querySelector('img')!.getAttribute('src')).toBe('/b.png');
  });

  it.each([
    ['online', '13px'],
    ['offline', '13px'],
    ['invisible', null],
    [null, null],
  ])('with presence %j draws a dot of %j', (presence, width) => {
    const { container } = render(Avatar, { id: '7', name: 'Ada', size: 40, presence });
    expect(container.querySelector<HTMLElement>('.dot')?.style.width ?? null).toBe(width);
  });
});
