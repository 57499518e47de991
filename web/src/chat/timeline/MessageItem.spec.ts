import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rest } from '../../core/rest';
import { useSettingsStorage } from '../../core/settings.svelte';
import { store } from '../../core/store.svelte';
import { errorText, translate } from '../../core/strings/i18n.svelte';
import { isAction, menu } from '../../layout/menu.svelte';
import { notices } from '../../layout/notices.svelte';
import { avatarHue } from '../../ui/avatar';
import { PERM } from '../channelRules';
import { ChannelEntry } from './channel-entry.svelte';
import { messages } from './message-store.svelte';
import type { Message } from './message-types';
import MessageItem from './MessageItem.svelte';
import { msg } from './fixtures/history';

const CH = '10';
const SPACE = '5';

// A space where everyone may read and send, but not react; I hold no role.
beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  notices.splice(0);
  Object.assign(store, {
    me: { id: '1', displayName: 'Me' },
    spaces: { [SPACE]: { id: SPACE, ownerId: '9', everyonePerms: PERM.view | PERM.send, roles: [], roleIds: [] } },
    channels: { [CH]: { id: CH, kind: 'text', spaceId: SPACE, name: 'general' } },
  });
  messages.caches[CH] = new ChannelEntry([msg('500', { channelId: CH, authorId: '1', reactions: [{ emoji: '👍', count: 1, me: true }, { emoji: '🎉', count: 2, me: false }] })]);
  vi.spyOn(rest, 'put').mockResolvedValue(undefined);
  vi.spyOn(rest, 'del').mockResolvedValue(undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  messages.invalidate();
  menu.open = false;
  document.body.innerHTML = '';
});

const show = () => render(MessageItem, { message: messages.get(CH)!.msgs[0] });
// A change makes a new record, which the timeline hands down as the new prop.
const cached = () => messages.find(CH, '500')!;
const add = (...more: Message[]) => {
  messages.caches[CH].msgs = [...messages.caches[CH].msgs, ...more];
};
const reaction = (emoji: string) => document.querySelector<HTMLButtonElement>(`[data-emoji="${emoji}"]`);

describe('MessageItem', () => {
  it('without the react capability refuses adding, yet takes my own reaction back', async () => {
    const { rerender } = show();
    await fireEvent.click(reaction('🎉')!);
    await tick();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([[errorText('react_denied'), 'info']]);
    expect(rest.put).not.toHaveBeenCalled();
    expect(reaction('🎉')!.textContent).toContain('2');

    await fireEvent.click(reaction('👍')!);
    await rerender({ message: cached() });
    expect(rest.del).toHaveBeenCalledWith(`/channels/${CH}/messages/500/reactions/${encodeURIComponent('👍')}`);
    expect(reaction('👍')).toBeNull();
  });

  it('offers my own message’s menu in order, pinning greyed without managing messages', async () => {
    show();
    await fireEvent.contextMenu(screen.getByRole('article'));
    const entries = menu.items.map((item) => (isAction(item) ? `${item.label}${item.disabled ? ' (off)' : ''}` : '—'));
    expect(entries).toEqual([
      translate('chat.reply'),
      translate('chat.edit'),
      `${translate('chat.pin')} (off)`,
      '—',
      translate('chat.copyText'),
      '—',
      translate('chat.delete'),
    ]);
  });

  it('heads a message with the author’s avatar: the picture, else the initials on the author’s hue, and none when grouped', async () => {
    store.users = { '7': { id: '7', displayName: 'Ada Lovelace' }, '8': { id: '8', displayName: 'Bo', avatarUrl: '/avatars/8.png' } };
    add(msg('501', { channelId: CH, authorId: '7' }), msg('502', { channelId: CH, authorId: '8' }), msg('503', { channelId: CH, authorId: '8' }));
    const [, ada, bo, again] = messages.get(CH)!.msgs;
    for (const message of [ada, bo]) render(MessageItem, { message });
    render(MessageItem, { message: again, grouped: true });
    const avatar = (id: string) => document.querySelector<HTMLElement>(`[data-message-id="${id}"] .avatar .avatar`);

    const initials = avatar('501')!.querySelector<HTMLElement>('.initials')!;
    const hue = document.createElement('span');
    hue.style.background = `hsl(${avatarHue('7')} 55% 48%)`;
    expect([avatar('501')!.style.width, initials.textContent, initials.style.background]).toEqual(['36px', 'AL', hue.style.background]);
    expect(avatar('501')!.querySelector('.dot')).toBeNull();

    const picture = avatar('502')!.querySelector('img')!;
    expect(picture.getAttribute('src')).toBe(rest.url('/avatars/8.png'));
    await fireEvent.error(picture);
    expect(avatar('502')!.querySelector('img')).toBeNull();
    expect(avatar('502')!.querySelector('.initials')!.textContent).toBe('B');

    expect(avatar('503')).toBeNull();
  });

  it('marks a message that mentions me, and never one of my own', async () => {
    add(msg('501', { channelId: CH, authorId: '7', mentions: ['1'] }), msg('502', { channelId: CH, authorId: '1', mentionsEveryone: true }));
    const [, other, own] = messages.get(CH)!.msgs;
    render(MessageItem, { message: other });
    render(MessageItem, { message: own });
    const marks = [...document.querySelectorAll<HTMLElement>('[data-message-id]')].map((el) => [el.dataset.messageId, el.dataset.mention]);
    expect(marks).toEqual([
      ['501', 'true'],
      ['502', 'false'],
    ]);
  });
});

describe('MessageItem row shapes', () => {
  const row = () => document.querySelector<HTMLElement>('[data-message-id="600"]')!;
  const shape = () => {
    const el = row();
    return {
      head: el.querySelector('.head .name')?.textContent ?? null,
      avatar: el.querySelector('.gutter .avatar') !== null,
      hoverTime: el.querySelector('.hover-time') !== null,
      reply: el.querySelector('.reply-ref .ref-text')?.textContent ?? null,
      pinned: el.querySelector<HTMLElement>('.pin') ? !el.querySelector<HTMLElement>('.pin')!.hidden : null,
      edited: el.querySelector('.edited')?.textContent ?? null,
      reactions: [...el.querySelectorAll<HTMLElement>('[data-emoji]')].map((b) => b.dataset.emoji),
      content: el.querySelector('.message-content')?.textContent ?? null,
    };
  };
  const base = msg('600', { channelId: CH, authorId: '7', content: 'hello there' });

  beforeEach(() => {
    store.users = { '7': { id: '7', displayName: 'Ada' } };
  });

  it.each([
    ['a plain message', {}, false, { head: 'Ada', avatar: true, hoverTime: false, reply: null, pinned: false, edited: '', reactions: [] }],
    ['a joined message', {}, true, { head: null, avatar: false, hoverTime: true, reply: null, pinned: null, edited: '', reactions: [] }],
    // A reply never joins the message above: asked to, it still shows its head and its reference.
    [
      'a reply asked to join',
      { referencedMessage: { id: '599', authorId: '7', content: 'the question' } },
      true,
      { head: 'Ada', avatar: true, hoverTime: false, reply: 'the question', pinned: false, edited: '', reactions: [] },
    ],
    [
      'a pinned, edited message with a reaction',
      { pinned: true, editedAt: 5_000, reactions: [{ emoji: '👍', count: 1, me: false }] },
      false,
      { head: 'Ada', avatar: true, hoverTime: false, reply: null, pinned: true, edited: translate('chat.edited'), reactions: ['👍'] },
    ],
  ] as const)('draws %s', (_, fields, grouped, expected) => {
    render(MessageItem, { message: { ...base, ...fields } as Message, grouped });
    expect(shape()).toEqual({ ...expected, content: 'hello there' });
  });

  it('reshapes a row in place as edits, pins and reactions come and go, and as it joins or leaves the one above', async () => {
    const { rerender } = render(MessageItem, { message: base, grouped: false });
    await rerender({ message: { ...base, content: 'hello again', editedAt: 5_000, pinned: true, reactions: [{ emoji: '🎉', count: 2, me: false }] }, grouped: false });
    expect(shape()).toMatchObject({ head: 'Ada', pinned: true, edited: translate('chat.edited'), reactions: ['🎉'], content: 'hello again' });
    await rerender({ message: { ...base, content: 'hello again', editedAt: 5_000 }, grouped: true });
    expect(shape()).toMatchObject({ head: null, hoverTime: true, pinned: null, edited: translate('chat.edited'), reactions: [], content: 'hello again' });
    await rerender({ message: base, grouped: false });
    expect(shape()).toMatchObject({ head: 'Ada', avatar: true, pinned: false, edited: '', reactions: [], content: 'hello there' });
  });

  it('takes a new name of the author into its head and accessible name, and keeps the content it built', async () => {
    render(MessageItem, { message: base });
    const content = row().querySelector('.message-content')!.firstChild;
    store.users = { '7': { id: '7', displayName: 'Ada Lovelace' } };
    await tick();
    expect([shape().head, row().getAttribute('aria-label')?.startsWith('Ada Lovelace')]).toEqual(['Ada Lovelace', true]);
    expect(row().querySelector('.message-content')!.firstChild).toBe(content);
  });

  it('names no blocked author in a reply and shows none of their text, until the block is lifted', async () => {
    store.relationships = { '7': { userId: '7', kind: 'blocked', user: { id: '7' } } };
    render(MessageItem, { message: { ...base, id: '600', authorId: '8', referencedMessage: { id: '599', authorId: '7', content: 'the question' } } });
    const ref = () => row().querySelector('.reply-ref')!.textContent!.trim();
    expect(ref()).toBe('Message from a blocked member');
    store.relationships = {};
    await tick();
    expect(ref()).toMatch(/^Ada\s+the question$/);
  });

  it('leaves the time empty when the server sent none usable', () => {
    render(MessageItem, { message: { ...base, createdAt: null } });
    const time = row().querySelector('.head time')!;
    expect([time.textContent, time.hasAttribute('datetime')]).toEqual(['', false]);
  });
});
