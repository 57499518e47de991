import { afterEach, describe, expect, it } from 'vitest';
import { AppStore } from '../core/store.svelte';
import type { Channel, Space, User, VoiceState } from '../core/store-types';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { menuLabel, trayState, trayVoiceItems } from './tray-state';

// Names of others reach composed texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

const ME: User = { id: '1', username: 'me', displayName: 'Me', status: 'online' };
const NOT_IN_VOICE = { muted: false, deafened: false, inCall: false, channelId: null };

interface World {
  spaces?: Space[];
  channels?: Channel[];
  users?: User[];
  voice?: [userId: string, channelId: string | null][];
}

function storeWith(world: World): AppStore {
  const store = new AppStore({ inShell: false });
  store.me = { ...ME };
  for (const space of world.spaces ?? [{ id: '100', name: 'Hall' }]) store.spaces[space.id] = space;
  for (const channel of world.channels ?? []) store.channels[channel.id] = channel;
  for (const user of world.users ?? []) store.users[user.id] = user;
  for (const [userId, channelId] of world.voice ?? []) store.voiceStates[userId] = { userId, channelId } as VoiceState;
  return store;
}

const voiceChannel = (id: string, name: string, spaceId: string | null = '100'): Channel => ({ id, kind: 'voice', spaceId, name });
const people = (names: string[], firstId = 10) => names.map((displayName, i) => ({ id: String(firstId + i), displayName }));
const inChannel = (users: { id: string }[], channelId: string) => users.map((u): [string, string] => [u.id, channelId]);

afterEach(() => applyLanguage('en'));

describe('voice item labels', () => {
  it('shows the first four names in locale order and the number of the others', () => {
    const users = people(['Zoe', 'émile', 'Bea', 'adam', 'Cid', 'Dan']);
    const store = storeWith({ channels: [voiceChannel('200', 'Lounge')], users, voice: inChannel(users, '200') });
    expect(trayVoiceItems(store, null)).toEqual([{ id: '200', label: `${iso('Hall')} · ${iso('Lounge')}: ${['adam', 'Bea', 'Cid', 'Dan'].map(iso).join(', ')} +2`, current: false }]);
  });

  it.each([
    ['exactly 80 characters stays whole', 'x'.repeat(80), 'x'.repeat(80)],
    ['81 characters become 79 and an ellipsis', 'x'.repeat(81), `${'x'.repeat(79)}…`],
    ['the cut never splits a character made of two code units', `${'x'.repeat(78)}😀😀y`, `${'x'.repeat(78)}😀…`],
    ['an ampersand is doubled after the cut', 'R&D · Q&A', 'R&&D · Q&&A'],
    ['a long label is cut before the ampersands are doubled', `${'&'.repeat(81)}`, `${'&&'.repeat(79)}…`],
    // The isolates around names are not seen, so they count nothing, and a cut never leaves one open.
    ['80 shown characters in isolates stay whole', `${iso('a'.repeat(30))} · ${iso('b'.repeat(30))}: ${iso('c'.repeat(15))}`, `${iso('a'.repeat(30))} · ${iso('b'.repeat(30))}: ${iso('c'.repeat(15))}`],
    ['a cut inside a name closes its isolate before the ellipsis', `${iso('a'.repeat(30))} · ${iso('b'.repeat(30))}: ${iso('c'.repeat(16))}`, `${iso('a'.repeat(30))} · ${iso('b'.repeat(30))}: ${iso('c'.repeat(14))}…`],
    ['a name ending at the cut keeps its closing isolate', `${iso('x'.repeat(79))}yz`, `${iso('x'.repeat(79))}…`],
    ['a cut just before a name opens no empty isolate', `${'x'.repeat(79)}${iso('yy')}`, `${'x'.repeat(79)}…`],
    // A menu item is one line: every C0 and C1 control a blank, a NUL too (it would end the text).
    ['line ends, tabs and ESC become blanks', 'Lo\nun\r\nge\tx\u001b[31m', 'Lo un  ge x [31m'],
    ['a NUL does not cut the label', `${iso('a\u0000b')} · ${iso('c')}`, `${iso('a b')} · ${iso('c')}`],
    ['DEL and the C1 controls become blanks, the characters after them stay', 'a\u007fb\u0085c\u009bd\u00a0e', 'a b c d\u00a0e'],
    ['blanks count as characters toward the cut', `${'\n'.repeat(81)}`, `${' '.repeat(79)}…`],
  ])('%s', (_, text, label) => {
    expect(menuLabel(text)).toBe(label);
  });

  it('builds the label from the space and channel names with doubled ampersands', () => {
    const store = storeWith({
      spaces: [{ id: '100', name: 'R&D' }],
      channels: [voiceChannel('200', 'Q&A')],
      users: people(['Ann']),
      voice: [['10', '200']],
    });
    expect(trayVoiceItems(store, null)[0].label).toBe(`${iso('R&&D')} · ${iso('Q&&A')}: ${iso('Ann')}`);
  });
});

describe('voice items', () => {
  it('keeps the own channel and the seven fullest of nine', () => {
    const channels = Array.from({ length: 9 }, (_, i) => voiceChannel(String(200 + i), `room ${i}`));
    const voice: [string, string][] = [['1', '200']];
    // Channel 200 + i holds i + 1 people (the own one only the user); the ids stay unique.
    for (let i = 1; i < 9; i++) for (let n = 0; n <= i; n++) voice.push([String(1000 + i * 10 + n), String(200 + i)]);
    const store = storeWith({ channels, voice });
    const items = trayVoiceItems(store, '200');
    expect(items.map((item) => [item.id, item.current])).toEqual([
      ['200', true],
      ['208', false],
      ['207', false],
      ['206', false],
      ['205', false],
      ['204', false],
      ['203', false],
      ['202', false],
    ]);
  });

  it('leaves out calls and unknown channels, names unknown users and breaks ties by label', () => {
    const store = storeWith({
      spaces: [{ id: '100', name: 'Hall' }],
      channels: [voiceChannel('201', 'beta'), voiceChannel('202', 'Alpha'), { id: '300', kind: 'dm', memberIds: ['1', '10'] }, voiceChannel('203', 'gone', '999')],
      users: people(['Ann', 'Bob']),
      voice: [['10', '201'], ['11', '202'], ['12', '300'], ['13', '203'], ['14', '404'], ['15', null as unknown as string]],
    });
    expect(trayVoiceItems(store, null)).toEqual([
      { id: '202', label: `${iso('Hall')} · ${iso('Alpha')}: ${iso('Bob')}`, current: false },
      { id: '201', label: `${iso('Hall')} · ${iso('beta')}: ${iso('Ann')}`, current: false },
    ]);
    store.voiceStates['16'] = { userId: '16', channelId: '202' };
    expect(trayVoiceItems(store, null)[0].label).toBe(`${iso('Hall')} · ${iso('Alpha')}: ${iso('Bob')}, ${iso('Unknown user')}`);
  });
});

describe('trayState', () => {
  const unreadDm: Channel = { id: '300', kind: 'dm', memberIds: ['1', '10'], lastMessageId: '50' };

  it.each([
    ['in a call wins over unread', { inCall: true, unread: true }, 'Quillmarch – in a call'],
    ['unread without a call', { inCall: false, unread: true }, 'Quillmarch – unread messages'],
    ['nothing going on', { inCall: false, unread: false }, 'Quillmarch'],
  ])('tooltip: %s', (_, { inCall, unread }, tooltip) => {
    const store = storeWith({ channels: unread ? [unreadDm] : [] });
    const state = trayState(store, { ...NOT_IN_VOICE, inCall, channelId: inCall ? '200' : null });
    expect([state.tooltip, state.unread, state.inCall]).toEqual([tooltip, unread, inCall]);
  });

  it('carries the labels in the page language, the own status and "online" while signed out', () => {
    const store = storeWith({});
    store.me = { ...ME, status: 'dnd' };
    expect(trayState(store, { ...NOT_IN_VOICE, muted: true, deafened: true })).toEqual({
      labels: {
        open: 'Open Quillmarch',
        mute: 'Mute',
        deafen: 'Deafen',
        status: 'Status',
        online: 'Online',
        idle: 'Away',
        dnd: 'Do not disturb',
        invisible: 'Invisible',
        quit: 'Quit Quillmarch',
        inVoice: 'In voice',
      },
      tooltip: 'Quillmarch',
      muted: true,
      deafened: true,
      status: 'dnd',
      unread: false,
      inCall: false,
      voice: [],
    });
    store.me = null;
    applyLanguage('de');
    const signedOut = trayState(store, NOT_IN_VOICE);
    expect([signedOut.status, signedOut.labels.open === 'Open Quillmarch']).toEqual(['online', false]);
  });
});
