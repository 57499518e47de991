import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PERM } from '../chat/channelRules';
import { rules } from '../chat/page-rules';
import { ApiError } from '../core/api-error';
import { appStore as store } from '../layout/app-store.svelte';
import { isAction, type MenuItem, tidySeparators } from '../layout/menu.svelte';
import { notices } from '../layout/notices.svelte';
import { readyPayload } from '../nav/fixtures/ready';
import { categoryMenu, channelMenu, railSpaceMenu, spaceMenu } from '../nav/menus';
import { confirmer } from './admin-actions';
import { createMenu, type CreateOptions } from './admin-menus';
import { adminSheet, closeSheet } from './admin-sheet.svelte';

const rest = store.deps.rest;

// Lab (1) is mine; in Yard Sale (2) I am a plain member, unless the case makes me a server admin.
function ready(over: Record<string, unknown> = {}) {
  const base = readyPayload();
  store.reset();
  store.dispatch('ready', {
    ...base,
    channels: [...base.channels, { id: '44', kind: 'category', spaceId: '2', name: 'Later', position: 5 }],
    limits: { invites: 'members' },
    voiceStates: [],
    ...over,
  });
}

beforeEach(() => {
  vi.spyOn(rest, 'patch').mockResolvedValue(undefined);
  vi.spyOn(rest, 'del').mockResolvedValue(undefined);
  vi.spyOn(confirmer, 'ask').mockReturnValue(true);
  notices.splice(0);
  closeSheet();
  ready();
});

afterEach(() => vi.restoreAllMocks());

const shown = (items: MenuItem[]) =>
  tidySeparators(items).map((item) => (isAction(item) ? `${item.label}${item.checked ? ' ✓' : ''}${item.danger ? ' !' : ''}` : 'heading' in item ? `# ${item.heading}` : '---'));
function pick(items: MenuItem[], label: string) {
  const item = items.find((entry) => isAction(entry) && entry.label === label);
  if (!item || !isAction(item)) throw new Error(`no entry ${label}`);
  return item;
}
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const COMMON = ['Mark as read', '---', '# Notifications', 'All messages', 'Only mentions ✓', 'Nothing', '---', 'Mute space', '---', 'Copy space ID'];
const serverAdmin = { user: { ...readyPayload().user, isServerAdmin: true } };
const yardWithInvites = { spaces: [readyPayload().spaces[0], { ...readyPayload().spaces[1], everyonePerms: PERM.view | PERM.invite }] };

describe('who sees which entries, in which order', () => {
  it.each([
    ['the owner: no leaving', () => spaceMenu(store, '1'), {}, ['Invite people', 'Create channel', 'Create category', 'Space settings', '---', ...COMMON]],
    ['a plain member may leave', () => spaceMenu(store, '2'), {}, ['Leave space !', '---', ...COMMON]],
    ['the rail puts the space entries last', () => railSpaceMenu(store, '2'), {}, [...COMMON, '---', 'Leave space !']],
    ['a server admin who does not own it', () => spaceMenu(store, '2'), serverAdmin, ['Invite people', 'Create channel', 'Create category', 'Space settings', 'Leave space !', '---', ...COMMON]],
    ['a space I do not belong to has no space entries', () => spaceMenu(store, '3'), {}, COMMON],
    [
      'a category I manage: create into it, a top-level category, then its management',
      () => categoryMenu(store, rules, store.channels['10']),
      {},
      ['Collapse Text', '---', 'Create text channel', 'Create voice channel', 'Create category', '---', 'Edit category', 'Move up', 'Move down', 'Delete category !'],
    ],
    ['a category I may not manage', () => categoryMenu(store, rules, store.channels['44']), {}, ['Collapse Later']],
    [
      'a channel in a category: moving, then "move to" with its category checked',
      () => channelMenu(store, rules, store.channels['13']),
      {},
      ['Mark as read', '---', 'Copy channel ID', '---', 'Edit channel', 'Move up', 'Move down', '---', '# Move to', 'Text ✓', 'Empty', 'Without category', '---', 'Delete channel !'],
    ],
    [
      'a channel whose category is gone counts as without category',
      () => channelMenu(store, rules, store.channels['30']),
      {},
      [
        ...['Mark as read', '---', '# Notifications', 'All messages', 'Only mentions ✓', 'Nothing', '---', 'Mute channel', '---', 'Copy channel ID'],
        ...['---', 'Edit channel', 'Move up', 'Move down', '---', '# Move to', 'Text', 'Empty', 'Without category ✓', '---', 'Delete channel !'],
      ],
    ],
    ['a channel I may not manage has no management', () => channelMenu(store, rules, store.channels['42']), {}, ['Mark as read', '---', 'Copy channel ID']],
  ])('%s', (_name, build, over, expected) => {
    ready(over);
    expect(shown(build())).toEqual(expected);
  });

  it.each<[string, string, CreateOptions, Record<string, unknown>, string[]]>([
    ['empty channel-list space', '1', {}, {}, ['Create text channel', 'Create voice channel', 'Create category', '---', 'Invite people']],
    ['the "+" of a category: no category inside a category', '1', { parentId: '10' }, {}, ['Create text channel', 'Create voice channel', '---', 'Invite people']],
    ['only voice', '1', { only: 'voice' }, {}, ['Create voice channel', '---', 'Invite people']],
    ['only text, without the invite', '1', { only: 'text', noInvite: true }, {}, ['Create text channel']],
    ['a member who may only invite: no leading separator', '2', {}, yardWithInvites, ['Invite people']],
    ['a member without rights', '2', {}, {}, []],
    ['invites kept for admins', '1', {}, { limits: { invites: 'admins' } }, ['Create text channel', 'Create voice channel', 'Create category']],
  ])('create menu: %s', (_name, spaceId, options, over, expected) => {
    ready(over);
    expect(shown(createMenu(rules, spaceId, options))).toEqual(expected);
  });
});

describe('what the entries do', () => {
  it.each([
    ['a text channel into the category', {}, 'Create text channel', { kind: 'channel', spaceId: '1', channel: null, type: 'text', parentId: '10' }],
    ['a voice channel into the category', {}, 'Create voice channel', { kind: 'channel', spaceId: '1', channel: null, type: 'voice', parentId: '10' }],
    ['the invite sheet', {}, 'Invite people', { kind: 'invite', spaceId: '1' }],
    ['a top-level category from the empty space', { parentId: null }, 'Create category', { kind: 'channel', spaceId: '1', channel: null, type: 'category', parentId: null }],
  ])('opens %s', (_name, options, label, sheet) => {
    pick(createMenu(rules, '1', { parentId: '10', ...options }), label).action();
    expect(adminSheet.current).toEqual(sheet);
  });

  it('the category menu creates its top-level category outside the category', () => {
    pick(categoryMenu(store, rules, store.channels['10']), 'Create category').action();
    expect(adminSheet.current).toEqual({ kind: 'channel', spaceId: '1', channel: null, type: 'category', parentId: null });
  });

  it.each([
    [
      'into another category, first there',
      'Empty',
      [
        { id: '30', position: 0, parentId: '0' },
        { id: '10', position: 1 },
        { id: '11', position: 2, parentId: '10' },
        { id: '13', position: 3, parentId: '10' },
        { id: '20', position: 4 },
        { id: '12', position: 5, parentId: '20' },
      ],
    ],
    [
      'out of its category, first among the loose channels',
      'Without category',
      [
        { id: '12', position: 0, parentId: '0' },
        { id: '30', position: 1, parentId: '0' },
        { id: '10', position: 2 },
        { id: '11', position: 3, parentId: '10' },
        { id: '13', position: 4, parentId: '10' },
        { id: '20', position: 5 },
      ],
    ],
  ])('moves a channel %s', async (_name, label, order) => {
    pick(channelMenu(store, rules, store.channels['12']), label).action();
    await flush();
    expect(rest.patch).toHaveBeenCalledWith('/spaces/1/channels/order', order);
  });

  it('picking the category a channel is in sends nothing, even when it is not first there', async () => {
    pick(channelMenu(store, rules, store.channels['12']), 'Text').action();
    await flush();
    expect(rest.patch).not.toHaveBeenCalled();
  });

  it('leaves a space after the confirmation naming it, by deleting my own membership', async () => {
    pick(spaceMenu(store, '2'), 'Leave space').action();
    await flush();
    expect(confirmer.ask).toHaveBeenCalledWith('Leave Yard Sale?');
    expect(rest.del).toHaveBeenCalledWith('/spaces/2/members/5');
    expect(store.spaces['2']).toBeUndefined();
  });

  it('stays when I say no, and shows a refusal with its text', async () => {
    vi.mocked(confirmer.ask).mockReturnValueOnce(false);
    pick(spaceMenu(store, '2'), 'Leave space').action();
    await flush();
    expect(rest.del).not.toHaveBeenCalled();
    vi.mocked(rest.del).mockRejectedValueOnce(new ApiError('owner_cannot_leave', 400));
    pick(spaceMenu(store, '2'), 'Leave space').action();
    await flush();
    expect(store.spaces['2']).toBeDefined();
    expect(notices.map((notice) => [notice.text, notice.kind])).toEqual([
      ['As the owner you can’t leave the space. Make someone else the owner first, or delete it.', 'error'],
    ]);
  });
});
