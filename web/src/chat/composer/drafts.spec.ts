import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { StoredSession } from '../../core/bridge';
import { store } from '../../core/store.svelte';
import type { Channel } from '../../core/store-types';
import Composer from './Composer.svelte';

const channel: Channel = { id: '7001', kind: 'dm', memberIds: ['1', '2'] };
const alice: StoredSession = { server: 'https://chat.example', token: 'a', userId: '1', deviceId: 'd1' };
const bob: StoredSession = { server: 'https://chat.example', token: 'b', userId: '2', deviceId: 'd2' };
const aliceElsewhere: StoredSession = { ...alice, server: 'https://other.example' };

afterEach(() => {
  document.body.innerHTML = '';
  store.session = null;
});

/** Opens the channel's composer as the session's account; answers what it shows and a way to write. */
async function openAs(session: StoredSession) {
  store.session = session;
  store.me = { id: session.userId!, displayName: `User ${session.userId}`, username: `u${session.userId}` };
  store.channels = { [channel.id]: channel };
  const view = render(Composer, { props: { channel } });
  await tick();
  const box = screen.getByRole('textbox', { name: 'Message input' }) as HTMLTextAreaElement;
  return {
    shown: box.value,
    write: async (value: string) => {
      await fireEvent.input(box, { target: { value } });
      await tick();
    },
    close: () => view.unmount(),
  };
}

/** What the channel's composer shows the account when it opens. */
async function shownTo(session: StoredSession): Promise<string> {
  const view = await openAs(session);
  view.close();
  return view.shown;
}

describe('drafts per account', () => {
  it('a draft stays with its account and server, and signing out forgets it', async () => {
    const first = await openAs(alice);
    await first.write('half a thought of Alice');
    first.close();
    expect(await shownTo(aliceElsewhere)).toBe('');
    expect(await shownTo(alice)).toBe('half a thought of Alice');

    await store.logout(true);
    expect(await shownTo(bob)).toBe('');
    expect(await shownTo(alice)).toBe('');
  });

  it('a sign-out while the composer is still open leaves no draft behind', async () => {
    const open = await openAs(alice);
    await open.write('typed just before signing out');
    await store.logout(true);
    open.close();
    expect(await shownTo(alice)).toBe('');
  });
});
