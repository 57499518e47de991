import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore as store } from '../layout/app-store.svelte';
import { readyPayload } from '../nav/fixtures/ready';
import SpaceSettings from './SpaceSettings.svelte';

const rest = store.deps.rest;
const members = [
  { userId: '5', user: { id: '5', username: 'me', displayName: 'Mia Meyer' }, roleIds: [] },
  { userId: '6', user: { id: '6', username: 'bob', displayName: 'Bob' }, roleIds: [] },
];

beforeAll(installDialog);

beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  settings.servers = {};
  vi.spyOn(rest, 'get').mockImplementation(async () => members.map((m) => ({ ...m })));
  vi.spyOn(rest, 'request').mockResolvedValue(undefined);
  store.reset();
  store.server = 'https://chat.example.org';
  store.dispatch('ready', readyPayload({ spaces: [{ id: '1', name: 'Team', ownerId: '5' }] }));
  vi.mocked(rest.get).mockClear();
});

afterEach(() => vi.restoreAllMocks());

const settle = async () => {
  for (let i = 0; i < 10; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

describe('space settings', () => {
  it('loads the member list once per opening, however often the list changes', async () => {
    render(SpaceSettings, { spaceId: '1', tab: 'members' });
    await settle();
    expect(vi.mocked(rest.get).mock.calls.filter(([p]) => p === '/spaces/1/members')).toHaveLength(1);
    expect(screen.getByText('Bob')).toBeTruthy();
  });

  it('enables deleting only for the exact name and sends it', async () => {
    render(SpaceSettings, { spaceId: '1', tab: 'general' });
    await settle();
    const button = screen.getAllByRole('button', { name: 'Delete space' }).at(-1) as HTMLButtonElement;
    const field = screen.getByLabelText('Name of the space');
    for (const [typed, enabled] of [['team', false], ['Team ', false], ['Team', true]] as const) {
      await fireEvent.input(field, { target: { value: typed } });
      expect(button.disabled).toBe(!enabled);
    }
    await fireEvent.click(button);
    expect(rest.request).toHaveBeenCalledWith('/spaces/1', { method: 'DELETE', body: { confirmName: 'Team' } });
  });
});
