import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setMessageEnv, browserEnv } from '../chat/markdown/env';
import { rules } from '../chat/page-rules';
import { PERM } from '../chat/channelRules';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import { appStore as store } from '../layout/app-store.svelte';
import { isAction, isSlider, type MenuItem, tidySeparators } from '../layout/menu.svelte';
import { notices } from '../layout/notices.svelte';
import { readyPayload } from './fixtures/ready';
import { channelMenu, dmMenu, spaceMenu, userMenu } from './menus';

const rest = store.deps.rest;
const confirm = vi.fn(() => true);

// Lab (1) is mine with a second voice channel; Yard Sale (2) lets everyone moderate voice.
function ready(over: Record<string, unknown> = {}) {
  const base = readyPayload();
  store.reset();
  store.dispatch('ready', {
    ...base,
    spaces: [base.spaces[0], { ...base.spaces[1], everyonePerms: PERM.view | PERM.connect | PERM.voiceModerate }],
    channels: [...base.channels, { id: '14', kind: 'voice', spaceId: '1', name: 'Quiet', position: 6 }, { id: '43', kind: 'voice', spaceId: '2', name: 'Far', position: 2 }],
    ...over,
  });
}

beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  settings.userVolumes = {};
  settings.localMutes = {};
  vi.spyOn(rest, 'post').mockResolvedValue(undefined);
  vi.spyOn(rest, 'put').mockResolvedValue(undefined);
  vi.spyOn(rest, 'del').mockResolvedValue(undefined);
  confirm.mockClear();
  setMessageEnv({ confirm });
  notices.splice(0);
});

afterEach(() => {
  vi.restoreAllMocks();
  setMessageEnv(browserEnv);
});

const shown = (items: MenuItem[]) =>
  tidySeparators(items).map((item) =>
    isAction(item) ? `${item.label}${item.checked ? ' ✓' : ''}${item.danger ? ' !' : ''}` : isSlider(item) ? `~${item.slider}` : 'heading' in item ? `# ${item.heading}` : '---',
  );
function pick(items: MenuItem[], label: string) {
  const item = items.find((entry) => isAction(entry) && entry.label === label);
  if (!item || !isAction(item)) throw new Error(`no entry ${label}`);
  return item;
}
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const bob = (state: Record<string, unknown>) => ({ userId: '6', channelId: '13', ...state });
const me = (state: Record<string, unknown>) => ({ userId: '5', ...state });
const friend = [{ userId: '6', kind: 'friend', user: { id: '6', username: 'bob', displayName: 'Bob' } }];
const relation = (kind: string) => [{ userId: '6', kind, user: { id: '6', username: 'bob', displayName: 'Bob' } }];
const MODERATION = ['# Moderation', 'Mute in the space', 'Move to Quiet', 'Disconnect from voice !', '---'];

describe('userMenu', () => {
  it.each([
    ['my own entry while I stream', '5', { voiceStates: [me({ channelId: '13', streaming: true })] }, ['Watch stream', '---', 'Copy user ID']],
    ['my own entry in voice without a stream', '5', { voiceStates: [me({ channelId: '13' })] }, ['Copy user ID']],
    [
      'a streaming friend I moderate: moves only to the other voice channel of that space',
      '6',
      { voiceStates: [bob({ streaming: true })], relationships: friend },
      ['Watch stream', '---', ...MODERATION, 'Message', '---', 'Remove friend', 'Block !', '---', 'Copy user ID'],
    ],
    [
      'a server-muted member in my channel, whose stream I watch',
      '6',
      { voiceStates: [bob({ streaming: true, serverMuted: true }), me({ channelId: '13', watching: ['6'] })], relationships: friend },
      ['Stop watching', '~Stream volume', '---', '~User volume', 'Mute for me', '---', '# Moderation', 'Unmute in the space', 'Move to Quiet', 'Disconnect from voice !', '---', 'Message', '---', 'Remove friend', 'Block !', '---', 'Copy user ID'],
    ],
    ['equal rank: no moderation', '7', { voiceStates: [{ userId: '7', channelId: '42' }], relationships: [] }, ['Add friend', 'Block !', '---', 'Copy user ID']],
    ['a blocked user with an old direct channel', '6', { relationships: relation('blocked') }, ['Unblock', '---', 'Copy user ID']],
    ['no relationship but a direct channel', '6', { relationships: [] }, ['Message', '---', 'Add friend', 'Block !', '---', 'Copy user ID']],
    ['an incoming request', '6', { relationships: relation('pending_in') }, ['Message', '---', 'Accept', 'Block !', '---', 'Copy user ID']],
    ['an outgoing request, no channel', '6', { relationships: relation('pending_out'), dms: [] }, ['Withdraw request', 'Block !', '---', 'Copy user ID']],
  ])('%s', (_name, userId, over, expected) => {
    ready({ voiceStates: [], ...over });
    expect(shown(userMenu(store, rules, userId))).toEqual(expected);
  });

  it('sends moderation for the channel the member is in, and shows a refusal', async () => {
    ready({ voiceStates: [bob({})], relationships: friend });
    pick(userMenu(store, rules, '6'), 'Move to Quiet').action();
    expect(rest.post).toHaveBeenCalledWith('/voice/13/moderate', { userId: '6', action: 'move', targetChannelId: '14' });
    vi.mocked(rest.post).mockRejectedValueOnce(Object.assign(new Error('x'), { code: 'forbidden' }));
    pick(userMenu(store, rules, '6'), 'Disconnect from voice').action();
    await flush();
    expect(notices.map((n) => n.kind)).toEqual(['error']);
  });

  it('keeps volumes from 0 to 200 in steps of 5, shown with " %", and forgets 100', () => {
    ready({ voiceStates: [bob({}), me({ channelId: '13' })], relationships: friend });
    const slider = userMenu(store, rules, '6').find(isSlider);
    expect([slider?.min, slider?.max, slider?.step, slider?.reset, slider?.format?.(150)]).toEqual([0, 200, 5, 100, '150 %']);
    slider?.onchange(250);
    expect(settings.userVolumes).toEqual({ '6': 200 });
    slider?.onchange(100);
    expect(settings.userVolumes).toEqual({});
  });

  it.each([
    ['blocking asks first and stops on no', 'Block', false, 0],
    ['blocking asks first and blocks on yes', 'Block', true, 1],
  ])('%s', async (_name, label, answer, puts) => {
    ready({ relationships: friend });
    confirm.mockReturnValueOnce(answer);
    pick(userMenu(store, rules, '6'), label).action();
    await flush();
    expect(confirm).toHaveBeenCalledWith('Block Bob? You will no longer see their messages.');
    expect(vi.mocked(rest.put).mock.calls.length).toBe(puts);
  });

  it.each([
    ['unblocking', 'blocked', 'Unblock'],
    ['withdrawing', 'pending_out', 'Withdraw request'],
  ])('%s does not ask', async (_name, kind, label) => {
    ready({ relationships: relation(kind) });
    pick(userMenu(store, rules, '6'), label).action();
    await flush();
    expect(confirm).not.toHaveBeenCalled();
    expect(rest.del).toHaveBeenCalledWith('/relationships/6');
  });

  it('says a friend request went out', async () => {
    ready({ relationships: [] });
    pick(userMenu(store, rules, '6'), 'Add friend').action();
    await flush();
    expect(rest.put).toHaveBeenCalledWith('/relationships/6', { kind: 'friend' });
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['Friend request sent.', 'success']]);
  });
});

describe('channel, direct and space menus', () => {
  const NOTIFY = ['# Notifications', 'All messages', 'Only mentions ✓', 'Nothing'];
  // The user here manages the space: the administration entries come with it.
  const CHANNEL_ADMIN = ['---', 'Edit channel', 'Move up', 'Move down', '---', '# Move to', 'Text ✓', 'Empty', 'Without category', '---', 'Delete channel !'];
  const SPACE_ADMIN = ['Invite people', 'Create channel', 'Create category', 'Space settings', '---'];
  it.each([
    ['a text channel without a level of its own', () => channelMenu(store, rules, store.channels['12']), {}, ['Mark as read', '---', ...NOTIFY, '---', 'Mute channel', '---', 'Copy channel ID', ...CHANNEL_ADMIN]],
    ['a text channel with its own level', () => channelMenu(store, rules, store.channels['12']), { '12': { level: 'all', muted: true } }, ['Mark as read', '---', '# Notifications', 'All messages ✓', 'Only mentions', 'Nothing', 'Use the default', '---', 'Unmute channel', '---', 'Copy channel ID', ...CHANNEL_ADMIN]],
    ['a voice channel', () => channelMenu(store, rules, store.channels['13']), {}, ['Mark as read', '---', 'Copy channel ID', ...CHANNEL_ADMIN]],
    ['a space with its own level', () => spaceMenu(store, '1'), { '1': { level: 'none' } }, [...SPACE_ADMIN, 'Mark as read', '---', '# Notifications', 'All messages', 'Only mentions', 'Nothing ✓', '---', 'Mute space', '---', 'Copy space ID']],
    ['a group', () => dmMenu(store, rules, store.channels['32']), { '32': { level: 'mentions' } }, ['Mark as read', '---', ...NOTIFY, '---', 'Mute channel', '---', 'Leave group !']],
    ['a two-person channel ends with the peer', () => dmMenu(store, rules, store.channels['31']), {}, ['Mark as read', '---', '# Notifications', 'All messages ✓', 'Only mentions', 'Nothing', '---', 'Mute channel', '---', 'Message', '---', 'Remove friend', 'Block !', '---', 'Copy user ID']],
  ])('%s', (_name, build, notify, expected) => {
    ready({ settings: { notify }, voiceStates: [] });
    expect(shown(build())).toEqual(expected);
  });

  it('leaves a group only after the confirmation naming it', async () => {
    ready();
    pick(dmMenu(store, rules, store.channels['32']), 'Leave group').action();
    await flush();
    expect(confirm).toHaveBeenCalledWith('Leave the group Crew?');
    expect(rest.del).toHaveBeenCalledWith('/dms/32');
    expect(store.channels['32']).toBeUndefined();
  });
});
