import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { menu, type MenuItem } from './menu.svelte';
import MenuHost from './MenuHost.svelte';

afterEach(() => {
  menu.open = false;
  document.body.innerHTML = '';
});

async function show(items: MenuItem[]) {
  Object.assign(menu, { open: true, x: 0, y: 0, items, returnFocus: null });
  render(MenuHost);
  await tick();
}

describe('menu host', () => {
  it('tells assistive technology which entries can be checked, whether they are, and which pick one of a group', async () => {
    const noop = () => {};
    await show([
      { label: 'Copy link', action: noop },
      { label: 'Helpers', checked: true, action: noop },
      { label: 'Mods', checked: false, action: noop },
      { separator: true },
      { label: 'Online', checked: true, radio: true, action: noop },
      { label: 'Away', checked: false, radio: true, action: noop },
    ]);
    const state = (role: 'menuitem' | 'menuitemcheckbox' | 'menuitemradio') =>
      screen.queryAllByRole(role).map((entry) => [entry.textContent?.trim(), entry.getAttribute('aria-checked')]);
    expect(state('menuitem')).toEqual([['Copy link', null]]);
    expect(state('menuitemcheckbox')).toEqual([
      ['Helpers', 'true'],
      ['Mods', 'false'],
    ]);
    expect(state('menuitemradio')).toEqual([
      ['Online', 'true'],
      ['Away', 'false'],
    ]);
  });
});
