import Hash from '@lucide/svelte/icons/hash';
import Moon from '@lucide/svelte/icons/moon';
import Music from '@lucide/svelte/icons/music';
import Radio from '@lucide/svelte/icons/radio';
import Volume2 from '@lucide/svelte/icons/volume-2';
import { describe, expect, it } from 'vitest';
import AtSign from '@lucide/svelte/icons/at-sign';
import Megaphone from '@lucide/svelte/icons/megaphone';
import Users from '@lucide/svelte/icons/users';
import { PERM } from '../chat/channelRules';
import { channelIcon, entryIcon, titleIcon } from './channel-icon';

describe('channel icons', () => {
  it.each([
    ['voice', 'radio', Radio],
    ['text', 'music', Music],
    ['voice', 'music', Music],
    // "radio" is only in the voice list; a text channel falls back to the hash sign.
    ['text', 'radio', Hash],
    ['voice', 'newspaper', Volume2],
    ['text', '', Hash],
    ['text', 'toString', Hash],
    ['voice', 42, Volume2],
  ])('%s channel with key %j', (kind, key, icon) => {
    expect(channelIcon(kind as string, key)).toBe(icon);
  });

  it('draws the marker kind unless the channel brings its own icon', () => {
    expect(entryIcon('away', 'voice', 'radio')).toBe(Moon);
    expect(entryIcon('custom', 'voice', 'radio')).toBe(Radio);
    expect(entryIcon(undefined, 'voice', null)).toBe(Volume2);
  });

  it.each([
    ['its own icon', { kind: 'text', icon: 'music' }, false, Music],
    ['its own megaphone, though everyone may send', { kind: 'text', icon: 'megaphone' }, false, Megaphone],
    ['no icon, everyone denied sending', { kind: 'text', overrides: [{ roleId: '1', allow: 0, deny: PERM.send }], spaceId: '1' }, false, Megaphone],
    ['no icon', { kind: 'text', icon: null }, false, Hash],
    ['a direct chat', { kind: 'dm', icon: 'music' }, true, AtSign],
    // A group is no person to address with an at sign.
    ['a named group', { kind: 'group_dm', name: 'Crew' }, true, Users],
  ] as const)('the title bar draws a channel with %s', (_, channel, direct, icon) => {
    expect(titleIcon({ id: '9', ...channel }, direct)).toBe(icon);
  });
});
