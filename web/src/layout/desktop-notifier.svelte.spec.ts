import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeEvent, Toast } from '../core/bridge';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import { AppStore } from '../core/store.svelte';
import type { Obj } from '../core/store-types';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { voiceLink } from '../nav/voice-seam';
import { NO_CALL_VOICE, useCallVoice } from '../voice/call-voice';
import { registerToastHandler, startDesktopNotifier } from './desktop-notifier.svelte';

// Names of others reach desktop texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

let store: AppStore;
let native: Record<'notifyShow' | 'notifyClear' | 'taskbarBadge' | 'requestAttention', ReturnType<typeof vi.fn>>;
let toastHandler: ((payload: unknown) => void) | null;
let notices: string[];
let focus: boolean;
let visible: boolean;
let quiet: boolean;
let stops: (() => void)[];

function start(inShell = true) {
  stops.push(
    startDesktopNotifier({
      store,
      inShell,
      native: native as never,
      listen: async (event: NativeEvent, handler) => {
        if (event === 'toast') toastHandler = handler;
        return () => (toastHandler = null);
      },
      hasFocus: () => focus,
      visible: () => visible,
      quietNow: () => quiet,
      notice: (text) => notices.push(text),
    }),
  );
  flushSync();
}

function blockAnn() {
  store.relationships['2'] = { userId: '2', kind: 'blocked', user: store.users['2'] };
}

const toasts = (): Toast[] => native.notifyShow.mock.calls.map(([toast]) => toast as Toast);
const cleared = (): string[] => native.notifyClear.mock.calls.map(([tag]) => tag as string);
const badges = (): [boolean, string][] => native.taskbarBadge.mock.calls.map(([on, label]) => [on, label]);

function message(fields: Obj = {}): Obj {
  return { id: '900', channelId: '300', authorId: '2', content: 'hello there', attachments: [], mentions: [], ...fields };
}

beforeEach(() => {
  Object.assign(settings, defaultSettings());
  store = new AppStore({ inShell: true });
  store.me = { id: '1', username: 'me', displayName: 'Me', status: 'online' };
  store.users['2'] = { id: '2', username: 'ann', displayName: 'Ann' };
  store.users['3'] = { id: '3', username: 'bob', displayName: 'Bob' };
  store.spaces['100'] = { id: '100', name: 'Hall' };
  store.channels['300'] = { id: '300', kind: 'dm', memberIds: ['1', '2'] };
  store.channels['301'] = { id: '301', kind: 'group_dm', name: 'Crew', memberIds: ['1', '2', '3'] };
  store.channels['302'] = { id: '302', kind: 'text', spaceId: '100', name: 'general' };
  store.channels['400'] = { id: '400', kind: 'voice', spaceId: '100', name: 'Lounge' };
  store.channels['401'] = { id: '401', kind: 'voice', spaceId: '100', name: 'Studio' };
  native = {
    notifyShow: vi.fn(async () => undefined),
    notifyClear: vi.fn(async () => undefined),
    taskbarBadge: vi.fn(async () => undefined),
    requestAttention: vi.fn(async () => undefined),
  };
  toastHandler = null;
  notices = [];
  focus = false;
  visible = true;
  quiet = false;
  stops = [];
  useCallVoice(NO_CALL_VOICE);
});

afterEach(() => {
  for (const stop of stops) stop();
  applyLanguage('en');
  vi.restoreAllMocks();
});

describe('message toasts', () => {
  it.each([
    ['a one-to-one message', message(), iso('Ann'), 'hello there'],
    ['a group message', message({ channelId: '301' }), `${iso('Ann')} · ${iso('Crew')}`, 'hello there'],
    ['a space message that mentions me', message({ channelId: '302', content: 'hi <@1>', mentions: ['1'] }), `${iso('Ann')} · #${iso('general')} · ${iso('Hall')}`, 'hi @Me'],
    ['only an attachment', message({ content: '', attachments: [{ id: '5', filename: 'a.png' }] }), iso('Ann'), `📎 ${iso('a.png')}`],
    ['text and two files', message({ content: ' look ', attachments: [{ filename: 'a.png' }, { filename: 'b.txt' }] }), iso('Ann'), `look\n📎 ${iso('a.png')}, ${iso('b.txt')}`],
    ['an empty message', message({ content: '   ' }), iso('Ann'), 'New message'],
    ['an unknown author named by the message', message({ authorId: '9', author: { id: '9', displayName: 'Zed' } }), iso('Zed'), 'hello there'],
    ['an unknown author', message({ authorId: '9' }), iso('Unknown user'), 'hello there'],
    // Direction controls in names are dropped, and each name is isolated from the text after it.
    [
      'names with direction controls',
      message({ authorId: '9', author: { id: '9', displayName: 'Ann\u202Egnp.exe' }, content: '', attachments: [{ filename: 'x\u202Efdp.exe' }] }),
      '\u2068Anngnp.exe\u2069',
      '📎 \u2068xfdp.exe\u2069',
    ],
  ])('%s', (_, event, title, body) => {
    start();
    store.dispatch('message_create', event);
    expect(toasts()).toEqual([{ title, body, tag: event.channelId, args: `open:${event.channelId}` }]);
  });

  it.each([
    ['preview off', () => (settings.toastPreview = false), 'New message'],
    ['sharing an entire screen', () => useCallVoice({ ...NO_CALL_VOICE, sharingScreen: () => true }), 'New message'],
    ['sharing a window', () => useCallVoice({ ...NO_CALL_VOICE, sharingScreen: () => false }), 'hello there'],
  ])('with %s the body is %s', (_, arrange, body) => {
    arrange();
    start();
    store.dispatch('message_create', message());
    expect(toasts().map((t) => t.body)).toEqual([body]);
  });

  it('stays silent for the channel on screen in front, and flashes the taskbar for one in the background', () => {
    store.channelId = '300';
    focus = true;
    start();
    store.dispatch('message_create', message());
    expect(toasts()).toEqual([]);

    // The same channel behind another window: a toast and the attention request.
    focus = false;
    store.dispatch('message_create', message({ id: '901' }));
    expect(toasts()).toHaveLength(1);
    expect(native.requestAttention).toHaveBeenCalledTimes(1);

    // Focused but hidden counts as not viewing; with focus no attention is asked.
    focus = true;
    visible = false;
    store.dispatch('message_create', message({ id: '902' }));
    expect(toasts()).toHaveLength(2);
    expect(native.requestAttention).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['toasts off', () => (settings.toasts = false)],
    ['quiet hours', () => (quiet = true)],
    ['a blocked author', blockAnn],
    ['my own message', () => undefined, { authorId: '1' }],
    ['an unknown channel', () => undefined, { channelId: '999' }],
    ['a space message without a mention', () => undefined, { channelId: '302' }],
  ])('shows nothing for %s', (_, arrange, fields: Obj = {}) => {
    arrange();
    start();
    store.dispatch('message_create', message(fields));
    expect(toasts()).toEqual([]);
  });

  it('removes a channel\'s toasts when it was read elsewhere, and ignores failures', async () => {
    native.notifyShow.mockRejectedValue('toast failed');
    native.notifyClear.mockRejectedValue('clear failed');
    start();
    store.dispatch('message_create', message());
    store.dispatch('read_state_update', { channelId: '300', lastReadId: '900', mentionCount: 0 });
    await Promise.resolve();
    expect(cleared()).toEqual(['300']);
  });

  it('does nothing outside the shell', () => {
    start(false);
    store.dispatch('message_create', message());
    expect(Object.values(native).map((fn) => fn.mock.calls.length)).toEqual([0, 0, 0, 0]);
    expect(toastHandler).toBeNull();
  });
});

describe('stream toasts', () => {
  const live = (userId: string, channelId: string | null, streaming = true) => ({ userId, channelId, streaming });

  beforeEach(() => useCallVoice({ ...NO_CALL_VOICE, channelId: () => '400' }));

  it('tells of a stream in my channel by toast in the background and by notice in front, and removes the toast at its end', () => {
    start();
    store.dispatch('voice_state_update', live('2', '400'));
    expect(toasts()).toEqual([{ title: `${iso('Ann')} is streaming now`, body: 'Click to watch.', tag: 'live:2', args: 'watch:2' }]);
    // Still streaming: no second toast.
    store.dispatch('voice_state_update', live('2', '400'));
    expect(toasts()).toHaveLength(1);
    store.dispatch('voice_state_update', live('2', '400', false));
    expect(cleared()).toEqual(['live:2']);

    focus = true;
    store.dispatch('voice_state_update', live('2', '400'));
    expect(notices).toEqual([`${iso('Ann')} is streaming now – click LIVE to watch`]);
    expect(toasts()).toHaveLength(1);
  });

  it.each([
    ['in another channel', () => undefined, live('2', '401')],
    ['by a blocked user', blockAnn, live('2', '400')],
    ['in quiet hours', () => (quiet = true), live('2', '400')],
    ['with stream alerts off', () => (settings.streamAlerts = false), live('2', '400')],
    ['by myself', () => undefined, live('1', '400')],
    ['while I am in no voice channel', () => useCallVoice(NO_CALL_VOICE), live('2', '400')],
    ['with toasts off in the background', () => (settings.toasts = false), live('2', '400')],
  ])('gives no toast for a stream %s', (_, arrange, event) => {
    arrange();
    start();
    store.dispatch('voice_state_update', event);
    expect(toasts()).toEqual([]);
    expect(notices).toEqual([]);
  });

  it('knows the streams running at "ready", so they raise nothing', () => {
    start();
    store.voiceStates['2'] = { userId: '2', channelId: '400', streaming: true };
    store.dispatch('ready', {});
    store.voiceStates['2'] = { userId: '2', channelId: '400', streaming: true };
    store.dispatch('voice_state_update', live('2', '400'));
    expect(toasts()).toEqual([]);
  });
});

describe('taskbar badge', () => {
  it('is sent whenever unread and the setting together change, and only then', () => {
    start();
    // Nothing unread at start is what the native side has already.
    expect(badges()).toEqual([]);
    store.channels['300'].lastMessageId = '900';
    flushSync();
    expect(badges()).toEqual([[true, 'Quillmarch – unread messages']]);
    // Another unread channel changes nothing the badge shows.
    store.channels['301'].lastMessageId = '901';
    flushSync();
    expect(badges()).toHaveLength(1);
    settings.taskbarBadge = false;
    flushSync();
    expect(badges().at(-1)).toEqual([false, '']);
    // Everything read with the badge off: still off, so nothing is sent.
    store.readStates['300'] = { channelId: '300', lastReadId: '900', mentionCount: 0 };
    store.readStates['301'] = { channelId: '301', lastReadId: '901', mentionCount: 0 };
    flushSync();
    expect(badges()).toHaveLength(2);
  });

  it('is on at start when something is unread already', () => {
    store.channels['300'].lastMessageId = '900';
    start();
    expect(badges()).toEqual([[true, 'Quillmarch – unread messages']]);
  });

  it('goes on after a failed send, and follows the language of its label', async () => {
    native.taskbarBadge.mockRejectedValueOnce('no_window');
    start();
    store.channels['300'].lastMessageId = '900';
    flushSync();
    applyLanguage('de');
    flushSync();
    expect(badges().map(([on, label]) => [on, label === 'Quillmarch – unread messages'])).toEqual([
      [true, true],
      [true, false],
    ]);
  });
});

describe('toast activation', () => {
  it('opens a known channel, watches a stream, and hands the rest to the registered handlers in order', async () => {
    const watch = vi.spyOn(voiceLink, 'watch');
    const seen: string[] = [];
    const first = registerToastHandler((args) => (seen.push(`first ${args}`), args.startsWith('agent:')));
    const second = registerToastHandler((args) => (seen.push(`second ${args}`), true));
    start();
    await Promise.resolve();
    toastHandler!('open:302');
    expect(store.channelId).toBe('302');
    toastHandler!('open:999');
    expect(store.channelId).toBe('302');
    toastHandler!('watch:2');
    expect(watch).toHaveBeenCalledWith('2');
    toastHandler!('agent:x');
    toastHandler!('update');
    expect(seen).toEqual(['first agent:x', 'first update', 'second update']);
    first();
    second();
  });
});
