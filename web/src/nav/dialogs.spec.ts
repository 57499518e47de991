import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import { ApiError } from '../core/api-error';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { en } from '../core/strings/en';
import { appStore as store } from '../layout/app-store.svelte';
import { join } from '../layout/invite.svelte';
import { notices } from '../layout/notices.svelte';
import { readyPayload } from './fixtures/ready';
import SpaceDialogs from './SpaceDialogs.svelte';

// Names of others reach composed texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

const SERVER = 'https://chat.example.org';
const rest = store.deps.rest;
const garden = {
  space: { id: '3', name: 'Garden', ownerId: '5' },
  channels: [{ id: '51', kind: 'text', name: 'general', position: 0 }],
};

beforeAll(installDialog);

beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  settings.servers = {};
  vi.spyOn(rest, 'get').mockResolvedValue([]);
  vi.spyOn(rest, 'post').mockResolvedValue(garden);
  store.reset();
  store.server = SERVER;
  store.dispatch('ready', readyPayload());
  Object.assign(join, { open: false, code: '' });
  notices.splice(0);
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('create space dialog', () => {
  it('is ready only with a name, creates the space and closes', async () => {
    const view = render(SpaceDialogs, { props: { createOpen: true } });
    const field = screen.getByLabelText(/^Space name/) as HTMLInputElement;
    expect(field.maxLength).toBe(64);
    expect(button('Create').disabled).toBe(true);
    await fireEvent.input(field, { target: { value: '   ' } });
    expect(button('Create').disabled).toBe(true);
    await fireEvent.input(field, { target: { value: ' Garden ' } });
    await fireEvent.click(button('Create'));
    await vi.waitFor(() => expect(store.spaceId).toBe('3'));
    expect(vi.mocked(rest.post).mock.calls[0][1]).toMatchObject({ name: 'Garden' });
    await tick();
    expect(screen.queryByLabelText(/^Space name/)).toBeNull();
    view.unmount();
  });

  it('shows a refusal under the field and stays open', async () => {
    vi.mocked(rest.post).mockRejectedValue(new ApiError('space_limit', 403));
    render(SpaceDialogs, { props: { createOpen: true } });
    await fireEvent.input(screen.getByLabelText(/^Space name/), { target: { value: 'Garden' } });
    await fireEvent.click(button('Create'));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(en['err.space_limit']);
    expect((screen.getByLabelText(/^Space name/) as HTMLInputElement).getAttribute('aria-invalid')).toBe('true');
    expect(store.spaceOrder).toEqual(['1', '2']);
  });
});

describe('join space dialog', () => {
  async function open(value: string) {
    join.open = true;
    render(SpaceDialogs);
    await tick();
    await fireEvent.input(screen.getByLabelText(/^Invite/), { target: { value } });
  }

  it('previews a code of this server, joins it and says so', async () => {
    vi.mocked(rest.get).mockResolvedValue({ space: { name: 'Garden', memberCount: 4 } });
    join.open = true;
    render(SpaceDialogs);
    await tick();
    expect(button('Join a space').disabled).toBe(true);
    await fireEvent.input(screen.getByLabelText(/^Invite/), { target: { value: `${SERVER}/invite/AbCd1234` } });
    // The space name sits in an element of its own, isolated from the count after it.
    await screen.findByText((_, element) => element?.tagName === 'P' && element.textContent === 'Garden · 4 members');
    expect(rest.get).toHaveBeenCalledWith('/invites/AbCd1234', expect.any(AbortSignal));
    await fireEvent.click(button('Join space'));
    await vi.waitFor(() => expect(join.open).toBe(false));
    expect(rest.post).toHaveBeenCalledWith('/invites/AbCd1234/accept');
    expect(join.code).toBe('');
    expect(store.spaceId).toBe('3');
    expect(notices.map((notice) => [notice.text, notice.kind])).toEqual([[`You joined ${iso('Garden')}.`, 'success']]);
  });

  it('refuses text that is no invite', async () => {
    await open('hello there');
    expect(screen.getByRole('alert').textContent).toBe('This invite is not valid.');
    expect(rest.get).not.toHaveBeenCalledWith(expect.stringMatching(/^\/invites/), expect.anything());
  });

  it('hands a link of another server to the server switch', async () => {
    const link = 'https://other.example.net/invite/AbCd1234';
    await open(link);
    expect(screen.getByText('This invite is for another server: other.example.net.')).toBeTruthy();
    await fireEvent.click(button('Switch to other.example.net'));
    expect(store.pendingInvite).toBe(link);
    expect(join.open).toBe(false);
  });
});
