import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../test-support/dialog';
import { PERM } from '../chat/channelRules';
import { ApiError } from '../core/api-error';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore as store } from '../layout/app-store.svelte';
import { isAction, menu, type MenuItem } from '../layout/menu.svelte';
import { notices } from '../layout/notices.svelte';
import ChannelList from './ChannelList.svelte';
import { readyPayload } from './fixtures/ready';
import SpaceRail from './SpaceRail.svelte';
import MembersPanel from './MembersPanel.svelte';
import UserPanel from './UserPanel.svelte';
import { voiceLink } from './voice-seam';

const SERVER = 'https://chat.example.org';
const rest = store.deps.rest;

beforeAll(installDialog);

beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  settings.servers = {};
  settings.collapsed = {};
  vi.spyOn(rest, 'get').mockResolvedValue([]);
  vi.spyOn(rest, 'post').mockResolvedValue(undefined);
  vi.spyOn(rest, 'patch').mockResolvedValue(undefined);
  store.reset();
  store.server = SERVER;
  store.dispatch('ready', readyPayload());
  store.focused = true;
  store.selectChannel('12');
  notices.splice(0);
});

afterEach(() => {
  vi.restoreAllMocks();
  menu.open = false;
  document.body.innerHTML = '';
});

const labels = (items: MenuItem[]) => items.map((item) => ('label' in item ? item.label : 'heading' in item ? `# ${item.heading}` : '---'));
function run(label: string) {
  const item = menu.items.find((entry) => isAction(entry) && entry.label === label);
  if (!item || !isAction(item)) throw new Error(`no menu entry ${label}`);
  item.action();
}

/** jsdom lays nothing out: the element of `className` scrolls and is `height` px high while `check` runs. */
async function withScrollBox(className: string, height: number, check: () => Promise<void>): Promise<void> {
  const styleOf = window.getComputedStyle.bind(window);
  vi.spyOn(window, 'getComputedStyle').mockImplementation((element) =>
    element.classList.contains(className) ? ({ overflowY: 'auto' } as CSSStyleDeclaration) : styleOf(element),
  );
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains(className) ? height : 0;
    },
  });
  try {
    await check();
  } finally {
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  }
}

describe('SpaceRail', () => {
  it('marks unread spaces with a pill and counts mentions, "99+" above 99', async () => {
    render(SpaceRail);
    const rail = (name: string) => screen.getByRole('button', { name });
    const text = (name: string) => rail(name).textContent?.replace(/\s+/g, '');
    expect(rail('Home').querySelector('.pill')).not.toBeNull();
    expect(text('Home')).toBe('1');
    expect(rail('Lab').querySelector('.pill')).not.toBeNull();
    expect(text('Lab')).toBe('L3');
    expect(text('Yard Sale')).toBe('YS99+');
    expect(rail('Yard Sale').getAttribute('aria-describedby')).toBe('rail-mentions-2');
    store.readStates['41'] = { channelId: '41', lastReadId: '700', mentionCount: 0 };
    await tick();
    expect(rail('Yard Sale').querySelector('.pill')).toBeNull();
    expect(text('Yard Sale')).toBe('YS');
  });

  it('selects a space on click and shows which one is selected', async () => {
    render(SpaceRail);
    expect(screen.getByRole('button', { name: 'Lab' }).getAttribute('aria-current')).toBe('page');
    await fireEvent.click(screen.getByRole('button', { name: 'Yard Sale' }));
    expect(store.spaceId).toBe('2');
    expect(store.channelId).toBe('41');
    expect(screen.getByRole('button', { name: 'Yard Sale' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Lab' }).hasAttribute('aria-current')).toBe(false);
    await fireEvent.click(screen.getByRole('button', { name: 'Home' }));
    expect(store.spaceId).toBe('@me');
  });

  it('opens the space menu, whose "mark as read" acknowledges the unread channels', async () => {
    render(SpaceRail);
    await fireEvent.contextMenu(screen.getByRole('button', { name: 'Yard Sale' }));
    expect(labels(menu.items)).toEqual(['Mark as read', '---', '# Notifications', 'All messages', 'Only mentions', 'Nothing', '---', 'Mute space', '---', 'Copy space ID', '---', 'Leave space']);
    run('Mark as read');
    expect(rest.post).toHaveBeenCalledWith('/channels/41/ack', { messageId: '700' });
  });

  it('offers creating or joining a space from the plus button', async () => {
    const onCreate = vi.fn();
    const onJoin = vi.fn();
    render(SpaceRail, { props: { onCreate, onJoin } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create a space' }));
    expect(labels(menu.items)).toEqual(['Create a space', 'Join a space']);
    run('Join a space');
    expect(onJoin).toHaveBeenCalledTimes(1);
    expect(onCreate).not.toHaveBeenCalled();
  });
});

describe('ChannelList in a space', () => {
  const entry = (name: string) => screen.getByRole('button', { name });

  it('lists loose channels first, highlights unread ones and counts their mentions', () => {
    render(ChannelList);
    const names = [...document.querySelectorAll('.nav-entry, .nav-section')].map((element) => element.getAttribute('aria-label') ?? element.textContent?.trim());
    expect(names).toEqual(['orphan', 'Text', 'general', 'memes', 'Lounge – Join voice', 'Empty']);
    expect(entry('general').classList.contains('unread')).toBe(true);
    expect(document.getElementById(entry('general').getAttribute('aria-describedby') ?? '')?.textContent).toBe('3');
    expect(entry('memes').classList.contains('unread')).toBe(false);
    expect(entry('memes').getAttribute('aria-current')).toBe('page');
    expect(screen.getByText('No channels in this category.')).toBeTruthy();
  });

  it('selects a text channel on click', async () => {
    render(ChannelList);
    await fireEvent.click(entry('general'));
    expect(store.channelId).toBe('11');
    expect(entry('general').getAttribute('aria-current')).toBe('page');
  });

  it('shows the people in a voice channel, with a LIVE button for a stream', () => {
    render(ChannelList);
    const row = screen.getByText('Bob').closest('li') as HTMLElement;
    expect(within(row).getByRole('button', { name: 'Watch Bob’s stream' }).textContent).toBe('LIVE');
  });

  it('collapses a category but keeps the selected channel and occupied voice channels', async () => {
    render(ChannelList);
    const header = screen.getByRole('button', { name: 'Text' });
    await fireEvent.click(header);
    expect(settings.collapsed).toEqual({ '10': true });
    expect(header.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('button', { name: 'general' })).toBeNull();
    expect(entry('memes')).toBeTruthy();
    expect(entry('Lounge – Join voice')).toBeTruthy();
    await fireEvent.click(header);
    expect(entry('general')).toBeTruthy();
  });

  it('sends the new order when a channel is dropped on another', async () => {
    render(ChannelList);
    await fireEvent.dragStart(entry('orphan'));
    // jsdom lays nothing out, so every pointer is in the lower half: "after".
    await fireEvent.dragOver(entry('general'));
    await fireEvent.drop(entry('general'));
    expect(rest.patch).toHaveBeenCalledWith('/spaces/1/channels/order', [
      { id: '10', position: 0 },
      { id: '11', position: 1, parentId: '10' },
      { id: '30', position: 2, parentId: '10' },
      { id: '12', position: 3, parentId: '10' },
      { id: '13', position: 4, parentId: '10' },
      { id: '20', position: 5 },
    ]);
  });

  it('shows a refused reorder as an error notice', async () => {
    vi.mocked(rest.patch).mockRejectedValue(new ApiError('forbidden', 403));
    render(ChannelList);
    await fireEvent.dragStart(entry('orphan'));
    await fireEvent.drop(entry('general'));
    await vi.waitFor(() => expect(notices.map((notice) => notice.kind)).toEqual(['error']));
  });

  it('opens the create menu from the "+" of a category, named after it, and from the empty space of the list', async () => {
    render(ChannelList);
    await fireEvent.click(screen.getByRole('button', { name: 'Create a channel in Text' }));
    expect(labels(menu.items)).toEqual(['Create text channel', 'Create voice channel']);
    menu.open = false;
    await fireEvent.contextMenu(entry('general'));
    expect(labels(menu.items)).toContain('Copy channel ID');
    await fireEvent.contextMenu(document.querySelector('.channel-list') as HTMLElement);
    expect(labels(menu.items)).toEqual(['Create text channel', 'Create voice channel', 'Create category', '---', 'Invite people']);
  });

  it('in a space I cannot manage: no dragging, no empty categories, no "+" even where I may invite, and a locked voice channel says so', async () => {
    store.upsertChannel({ id: '43', kind: 'category', spaceId: '2', name: 'Later', position: 5 });
    store.upsertChannel({ id: '44', kind: 'category', spaceId: '2', name: 'Market', position: 6 });
    store.upsertChannel({ id: '45', kind: 'text', spaceId: '2', name: 'stalls', parentId: '44', position: 7 });
    store.spaces['2'].everyonePerms = PERM.view | PERM.send | PERM.connect | PERM.invite;
    store.selectSpace('2');
    render(ChannelList);
    expect(entry('yard').hasAttribute('draggable')).toBe(false);
    expect(screen.queryByRole('button', { name: 'Later' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Market' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Create/ })).toBeNull();
    await fireEvent.click(entry('Stage – Join voice'));
    expect(notices.map((notice) => [notice.text, notice.kind])).toEqual([['You can’t join this voice channel.', 'info']]);
    expect(store.channelId).toBe('41');
  });
});

describe('ChannelList with hundreds of channels', () => {
  it('draws only the entries in view of a long category, follows the scrolling and keeps the list’s full height', async () => {
    for (let i = 0; i < 500; i++) {
      store.upsertChannel({ id: String(1000 + i), kind: 'text', spaceId: '1', name: `c${String(i).padStart(3, '0')}`, position: 10 + i, parentId: '20' });
    }
    // The list scrolls and is 600 px high; the long category's channels start 200 px below its top.
    await withScrollBox('channel-list', 600, async () => {
      render(ChannelList);
      await tick();
      const box = document.querySelector<HTMLElement>('.channel-list')!;
      const category = [...document.querySelectorAll('li.category')].find((li) => li.querySelector('.header')?.textContent?.includes('Empty'))!;
      const list = category.querySelector<HTMLElement>('ul.nav-list')!;
      list.getBoundingClientRect = () => ({ top: 200 - box.scrollTop }) as DOMRect;
      const drawn = () => [...list.querySelectorAll('.nav-entry')].map((entry) => entry.getAttribute('aria-label'));
      box.dispatchEvent(new Event('scroll'));
      await tick();
      expect(drawn()).toEqual(Array.from({ length: 19 }, (_, i) => `c${String(i).padStart(3, '0')}`));
      expect(list.style.paddingBottom).toBe(`${(500 - 19) * 32}px`);
      // The first category is drawn whole, and the selected channel in it stays marked.
      expect(screen.getByRole('button', { name: 'memes' }).getAttribute('aria-current')).toBe('page');

      // Scrolled to the end: the last channel is drawn, the rest above it as room, and a click on it selects it.
      box.scrollTop = 200 + 500 * 32 - 600;
      box.dispatchEvent(new Event('scroll'));
      await tick();
      expect(drawn().at(-1)).toBe('c499');
      expect(drawn().length).toBeLessThan(30);
      expect(list.style.paddingTop).toBe(`${(500 - drawn().length) * 32}px`);
      await fireEvent.click(screen.getByRole('button', { name: 'c499' }));
      expect(store.channelId).toBe('1499');
    });
  });
});

describe('ChannelList at home', () => {
  beforeEach(() => store.showFriends());

  it('lists friends with the request count and the conversations, newest first', async () => {
    const onNewDM = vi.fn();
    render(ChannelList, { props: { onNewDM } });
    const friends = screen.getByRole('button', { name: 'Friends' });
    expect(friends.getAttribute('aria-current')).toBe('page');
    expect(friends.textContent).toContain('1');
    const dms = within(screen.getByRole('list', { name: 'Direct messages' })).getAllByRole('button');
    expect(dms.map((button) => button.getAttribute('aria-label'))).toEqual(['Bob', 'Crew']);
    expect(dms[0].classList.contains('unread')).toBe(true);
    expect(dms[1].textContent).toContain('3 members');
    await fireEvent.click(screen.getByRole('button', { name: 'New message' }));
    expect(onNewDM).toHaveBeenCalledTimes(1);
    await fireEvent.click(dms[1]);
    expect(store.channelId).toBe('32');
    expect(friends.hasAttribute('aria-current')).toBe(false);
  });

  it('says so when there are no conversations', () => {
    store.channels = Object.fromEntries(Object.entries(store.channels).filter(([, channel]) => channel.spaceId));
    render(ChannelList);
    expect(screen.getByText('No direct messages yet.')).toBeTruthy();
  });
});

describe('UserPanel', () => {
  it('shows my status and sets another one from the presence menu', async () => {
    const send = vi.spyOn(store, 'send');
    render(UserPanel);
    const me = screen.getByRole('button', { name: /Mia Meyer/ });
    expect(me.textContent).toContain('Online');
    await fireEvent.click(me);
    expect(labels(menu.items)).toEqual(['# Status', 'Online', 'Away', 'Do not disturb', 'Invisible']);
    expect(menu.items.filter((item) => isAction(item) && item.checked).map((item) => 'label' in item && item.label)).toEqual(['Online']);
    run('Invisible');
    expect(send).toHaveBeenCalledWith('presence_set', { status: 'invisible', statusText: '' });
    await tick();
    expect(me.textContent).toContain('Invisible');
  });

  it('says "Offline" without a dot of presence while the server is gone, and my status again once it is back', async () => {
    render(UserPanel);
    const me = screen.getByRole('button', { name: /Mia Meyer/ });
    const dot = () => me.querySelector('[class*="presence"]')?.getAttribute('class') ?? '';
    for (const conn of ['offline', 'reconnecting'] as const) {
      store.conn = conn;
      await tick();
      expect(me.textContent).toContain('Offline');
      expect(dot()).not.toContain('online');
    }
    store.conn = 'ready';
    await tick();
    expect(me.textContent).toContain('Online');
  });

  it.each([
    ['neither', false, false, ['Mute', null], ['Deafen', null]],
    ['muted', true, false, ['Unmute', 'true'], ['Deafen', null]],
    ['deafened', true, true, ['Unmute', 'true'], ['Undeafen', 'true']],
  ])('tells a pressed toggle’s tooltip what a click does, under the same name: %s', (_name, muted, deafened, mute, deafen) => {
    vi.useFakeTimers();
    vi.spyOn(voiceLink, 'muted').mockReturnValue(muted);
    vi.spyOn(voiceLink, 'deafened').mockReturnValue(deafened);
    render(UserPanel);
    const tipOf = (name: string) => {
      const button = screen.getByRole('button', { name });
      button.dispatchEvent(new Event('pointerenter'));
      vi.advanceTimersByTime(600);
      const text = document.querySelector('.qm-tooltip.shown')?.textContent;
      button.dispatchEvent(new Event('pointerleave'));
      return [text, button.getAttribute('aria-pressed')];
    };
    expect([tipOf('Mute'), tipOf('Deafen')]).toEqual([mute, deafen]);
    vi.useRealTimers();
  });

  it('keeps the settings button, the way to sign-out, without a usable own record', async () => {
    store.me = null;
    render(UserPanel);
    await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(store.settingsOpen).toBe(true);
    store.settingsOpen = false;
  });
});

describe('MembersPanel', () => {
  it('shows a loading row until the list is known, then who is online with their role', async () => {
    delete store.members['1'];
    store.membersLoading['1'] = true;
    render(MembersPanel);
    expect(screen.getByRole('status').textContent).toContain('Loading members …');
    store.members['1'] = [
      { userId: '5', user: { id: '5', displayName: 'Mia Meyer' } },
      { userId: '6', user: { id: '6', displayName: 'Bob' } },
      { userId: '7', user: { id: '7', displayName: 'Cleo' } },
    ];
    delete store.membersLoading['1'];
    await tick();
    expect([...document.querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['Online — 2', 'Offline — 1']);
    const rows = [...document.querySelectorAll('.member')].map((row) => [row.querySelector('.name')?.textContent, row.querySelector('.role')?.textContent ?? '']);
    expect(rows).toEqual([
      ['Bob', ''],
      ['Mia Meyer', 'Owner'],
      ['Cleo', ''],
    ]);
    expect(document.querySelectorAll('.member')[2].querySelector('.dot')).toBeNull();
  });

  it('draws only the rows in view of hundreds of members, follows the scrolling and keeps the list’s full height', async () => {
    const members = Array.from({ length: 500 }, (_, i) => ({ userId: String(1000 + i), user: { id: String(1000 + i), displayName: `Member ${String(i).padStart(3, '0')}` } }));
    store.members['1'] = members;
    // The panel scrolls and is 420 px high; its offline list starts 100 px below its top.
    await withScrollBox('members-panel', 420, async () => {
      render(MembersPanel);
      await tick();
      const panel = document.querySelector<HTMLElement>('.members-panel')!;
      const list = document.querySelectorAll('ul')[1];
      list.getBoundingClientRect = () => ({ top: 100 - panel.scrollTop }) as DOMRect;
      const drawn = () => [...list.querySelectorAll('.name')].map((name) => name.textContent);
      panel.scrollTop = 0;
      panel.dispatchEvent(new Event('scroll'));
      await tick();
      expect(drawn()).toEqual(members.slice(0, 14).map((m) => m.user.displayName));
      expect(list.style.paddingBottom).toBe(`${(500 - 14) * 42}px`);

      // Scrolled to the last member: it is drawn, with the rows above it as room.
      panel.scrollTop = 100 + 500 * 42 - 420;
      panel.dispatchEvent(new Event('scroll'));
      await tick();
      expect(drawn().at(-1)).toBe('Member 499');
      expect(drawn().length).toBeLessThan(30);
      expect(list.style.paddingTop).toBe(`${(500 - drawn().length) * 42}px`);
      expect(screen.getByText('Offline — 500')).toBeTruthy();
    });
  });
});
