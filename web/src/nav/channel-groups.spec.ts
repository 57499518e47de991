import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settings, useSettingsStorage } from '../core/settings.svelte';
import type { Channel } from '../core/store-types';
import { groupChannels, isCollapsed, listedGroups, toggleCollapsed, visibleChannels } from './channel-groups';

const channels: Channel[] = [
  { id: '10', kind: 'category', name: 'Text', position: 1 },
  { id: '11', kind: 'text', name: 'general', position: 2, parentId: '10' },
  { id: '12', kind: 'text', name: 'memes', position: 3, parentId: '10' },
  { id: '13', kind: 'voice', name: 'quiet', position: 4, parentId: '10' },
  { id: '14', kind: 'voice', name: 'busy', position: 4, parentId: '10' },
  { id: '20', kind: 'category', name: 'Empty', position: 0 },
  { id: '1', kind: 'text', name: 'lobby', position: 9 },
  { id: '2', kind: 'text', name: 'orphan', position: 5, parentId: '77' },
];

const names = (list: Channel[]) => list.map((channel) => channel.name);

describe('channel groups', () => {
  it('puts channels without a real category first and keeps categories in order', () => {
    const groups = groupChannels(channels);
    expect(groups.map((group) => group.category?.name ?? null)).toEqual([null, 'Empty', 'Text']);
    expect(names(groups[0].channels)).toEqual(['orphan', 'lobby']);
    // Equal positions fall back to the id as text: "13" before "14".
    expect(names(groups[2].channels)).toEqual(['general', 'memes', 'quiet', 'busy']);
  });

  it('lists an empty category only for those who may manage channels', () => {
    const groups = groupChannels(channels);
    expect(listedGroups(groups, false).map((group) => group.category?.id ?? null)).toEqual([null, '10']);
    expect(listedGroups(groups, true)).toHaveLength(3);
  });

  it.each([
    ['expanded shows everything', false, null, ['general', 'memes', 'quiet', 'busy']],
    ['collapsed keeps the occupied voice channel', true, null, ['busy']],
    ['collapsed keeps the selected channel too', true, '12', ['memes', 'busy']],
  ])('%s', (_, collapsed, selected, expected) => {
    const text = groupChannels(channels)[2];
    const occupied = (id: string) => id === '14' || id === '11';
    // "general" counts as occupied here, but only voice channels stay for having people in them.
    expect(names(visibleChannels(text, collapsed, selected, occupied))).toEqual(expected);
  });

  it('never hides the channels without category', () => {
    const loose = groupChannels(channels)[0];
    expect(visibleChannels(loose, true, null, () => false)).toHaveLength(2);
  });
});

describe('collapsed categories', () => {
  const save = vi.fn(async (_json: string) => {});

  beforeEach(() => {
    vi.useFakeTimers();
    useSettingsStorage({ enabled: true, load: async () => '{}', save });
    settings.collapsed = {};
  });
  afterEach(() => {
    vi.useRealTimers();
    save.mockClear();
  });

  it('keeps the choice in the settings and saves it', () => {
    toggleCollapsed('10');
    expect(settings.collapsed).toEqual({ '10': true });
    expect(isCollapsed('10')).toBe(true);
    toggleCollapsed('10');
    expect(settings.collapsed).toEqual({});
    vi.advanceTimersByTime(400);
    expect(save).toHaveBeenCalledTimes(1);
    expect(JSON.parse(save.mock.calls[0][0]).collapsed).toEqual({});
  });

  it('ignores keys that are not ids and never reads inherited ones', () => {
    toggleCollapsed('__proto__');
    expect(Object.keys(settings.collapsed)).toEqual([]);
    expect(isCollapsed('toString')).toBe(false);
  });
});
