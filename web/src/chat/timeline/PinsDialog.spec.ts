import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../../test-support/dialog';
import { ApiError } from '../../core/api-error';
import { rest } from '../../core/rest';
import { store } from '../../core/store.svelte';
import { errorText, translate } from '../../core/strings/i18n.svelte';
import PinsDialog from './PinsDialog.svelte';
import { msg } from './fixtures/history';

beforeEach(() => {
  installDialog();
  Object.assign(store, { me: { id: '1' }, users: { '7': { id: '7', displayName: 'Ann' } } });
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('PinsDialog', () => {
  it.each<[string, () => Promise<unknown>, () => string]>([
    ['lists the pinned messages', async () => [msg('500', { authorId: '7', content: 'pinned text' })], () => 'pinned text'],
    ['says so when nothing is pinned', async () => [], () => translate('chat.noPins')],
    ['shows the error text of a failure', () => Promise.reject(new ApiError('forbidden', 403)), () => errorText('forbidden')],
  ])('%s', async (_name, answer, text) => {
    vi.spyOn(rest, 'get').mockImplementation(answer);
    render(PinsDialog, { channelId: '10', open: true });
    expect(await screen.findByText(text())).toBeTruthy();
    expect(rest.get).toHaveBeenCalledWith('/channels/10/pins');
  });
});
