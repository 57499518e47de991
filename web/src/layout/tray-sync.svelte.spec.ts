import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeEvent } from '../core/bridge';
import { defaultSettings } from '../core/settings-check';
import { saveSettings, settings, useSettingsStorage } from '../core/settings.svelte';
import { AppStore } from '../core/store.svelte';
import type { User } from '../core/store-types';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { trayState, type TrayState } from './tray-state';
import {
  idleState,
  NO_VOICE,
  QUIT_LEAVE_WAIT_MS,
  startTraySync,
  TRAY_SEND_INTERVAL_MS,
  TRAY_VOICE_INTERVAL_MS,
  useTrayVoice,
  type TrayVoiceLink,
} from './tray-sync.svelte';

// Names of others reach composed texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

const ME: User = { id: '1', username: 'me', displayName: 'Me', status: 'online' };

let store: AppStore;
let native: {
  setCloseToTray: ReturnType<typeof vi.fn>;
  setMemorySaver: ReturnType<typeof vi.fn>;
  trayUpdate: ReturnType<typeof vi.fn>;
  idleSeconds: ReturnType<typeof vi.fn>;
  quit: ReturnType<typeof vi.fn>;
};
let handlers: Map<NativeEvent, (payload: unknown) => void>;
let target: EventTarget;
let doc: EventTarget & { visibilityState: DocumentVisibilityState };
let online: boolean;
let deepLinks: string[];
let stop: (() => void) | null;
let presence: unknown[];

let memoryTargets: unknown[];

function start(inShell = true, hasFocus = () => false) {
  stop = startTraySync((link) => deepLinks.push(link), {
    memoryTarget: (level) => memoryTargets.push(level),
    store,
    inShell,
    native: native as never,
    target: target as Window,
    doc: doc as unknown as Document,
    hasFocus,
    isOnline: () => online,
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  });
  flushSync();
}

const sent = (): TrayState[] => native.trayUpdate.mock.calls.map(([state]) => state as TrayState);
const pick = async (id: unknown) => {
  await vi.advanceTimersByTimeAsync(0);
  handlers.get('tray')?.(id);
};

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(settings, defaultSettings());
  store = new AppStore({ inShell: true });
  presence = [];
  vi.spyOn(store, 'send').mockImplementation((op, data) => {
    if (op === 'presence_set') presence.push(data);
  });
  memoryTargets = [];
  native = {
    setCloseToTray: vi.fn(async () => undefined),
    setMemorySaver: vi.fn(async () => undefined),
    trayUpdate: vi.fn(async () => undefined),
    idleSeconds: vi.fn(async () => 0),
    quit: vi.fn(async () => undefined),
  };
  handlers = new Map();
  target = new EventTarget();
  doc = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
  online = true;
  deepLinks = [];
  idleState.autoIdle = false;
  useTrayVoice(NO_VOICE);
});

afterEach(() => {
  stop?.();
  stop = null;
  applyLanguage('en');
  vi.useRealTimers();
});

function signIn(status = 'online') {
  store.me = { ...ME, status };
  store.phase = 'app';
  store.spaces['100'] = { id: '100', name: 'Hall' };
  store.channels['200'] = { id: '200', kind: 'voice', spaceId: '100', name: 'Lounge' };
  store.channels['201'] = { id: '201', kind: 'voice', spaceId: '100', name: 'Studio' };
}

describe('outside the shell', () => {
  it('follows the window focus and the network, has the gateway check its connection at those moments, and nothing else', () => {
    const systemOnline = vi.spyOn(store, 'setSystemOnline');
    const check = vi.spyOn(store, 'checkConnection');
    store.focused = false;
    online = false;
    // Focus that arrived while the page started, before anything listened, is picked up at start;
    // so is a network that was already gone.
    start(false, () => true);
    expect([store.focused, store.systemOnline]).toEqual([true, false]);
    target.dispatchEvent(new Event('blur'));
    expect(store.focused).toBe(false);
    target.dispatchEvent(new Event('focus'));
    expect([store.focused, check.mock.calls.length]).toEqual([true, 1]);
    target.dispatchEvent(new Event('online'));
    target.dispatchEvent(new Event('offline'));
    expect(systemOnline.mock.calls).toEqual([[false], [true], [false]]);
    doc.visibilityState = 'hidden';
    doc.dispatchEvent(new Event('visibilitychange'));
    doc.visibilityState = 'visible';
    doc.dispatchEvent(new Event('visibilitychange'));
    expect(check).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(60_000);
    expect(Object.values(native).map((fn) => fn.mock.calls.length)).toEqual([0, 0, 0, 0, 0]);
    expect(handlers.size).toBe(0);
  });
});

describe('tray state', () => {
  it('hands over the window choices, then sends the state at start and again only when its text changes', async () => {
    settings.closeToTray = false;
    start();
    expect([native.setCloseToTray.mock.calls, native.setMemorySaver.mock.calls]).toEqual([[[false]], [[true]]]);
    expect(sent().map((s) => [s.status, s.tooltip, s.voice])).toEqual([['online', 'Quillmarch', []]]);

    // A new user record makes the reaction run again, but the state it builds is the same.
    store.me = { ...ME };
    flushSync();
    store.me = { ...ME, displayName: 'Renamed' };
    flushSync();
    expect(sent()).toHaveLength(1);

    store.channels['300'] = { id: '300', kind: 'dm', memberIds: ['1', '2'], lastMessageId: '9' };
    flushSync();
    vi.advanceTimersByTime(TRAY_SEND_INTERVAL_MS);
    expect(sent().map((s) => [s.unread, s.tooltip])).toEqual([
      [false, 'Quillmarch'],
      [true, 'Quillmarch – unread messages'],
    ]);

    applyLanguage('de');
    flushSync();
    vi.advanceTimersByTime(TRAY_SEND_INTERVAL_MS);
    expect(sent()).toHaveLength(3);
    expect(sent()[2].labels.quit).not.toBe('Quit Quillmarch');
  });

  it('forgets a state whose send failed, so the next run sends it again', async () => {
    native.trayUpdate.mockRejectedValueOnce('no_tray');
    start();
    await vi.advanceTimersByTimeAsync(0);
    store.me = { ...ME };
    flushSync();
    vi.advanceTimersByTime(TRAY_SEND_INTERVAL_MS);
    expect(sent()).toHaveLength(2);
    expect(sent()[1]).toEqual(sent()[0]);
  });

  it('follows the voice session once it plugs in', () => {
    signIn();
    store.voiceStates['1'] = { userId: '1', channelId: '200' };
    start();
    const voice = $state({ muted: false, deafened: false, inCall: false, channelId: null as string | null });
    useTrayVoice({ ...NO_VOICE, get muted() { return voice.muted; }, get deafened() { return voice.deafened; }, get inCall() { return voice.inCall; }, get channelId() { return voice.channelId; } });
    Object.assign(voice, { muted: true, inCall: true, channelId: '200' });
    flushSync();
    vi.advanceTimersByTime(TRAY_SEND_INTERVAL_MS);
    const last = sent().at(-1)!;
    expect([last.muted, last.inCall, last.tooltip, last.voice]).toEqual([true, true, 'Quillmarch – in a call', [{ id: '200', label: `${iso('Hall')} · ${iso('Lounge')}: ${iso('Me')}`, current: true }]]);
  });
});

describe('tray sends under a flood', () => {
  const moveTo = (userId: string, channelId: string) => {
    store.voiceStates[userId] = { userId, channelId };
    flushSync();
  };

  it('sends at most four states a second and the latest state last', () => {
    signIn();
    start();
    for (let i = 0; i < 200; i++) {
      vi.advanceTimersByTime(5);
      // Each step changes more than the voice items: the unread flag goes back and forth.
      if (i % 2) delete store.channels['300'];
      else store.channels['300'] = { id: '300', kind: 'dm', memberIds: ['1', '2'], lastMessageId: '9' };
      moveTo(String(10 + (i % 7)), i % 3 ? '200' : '201');
    }
    vi.advanceTimersByTime(TRAY_VOICE_INTERVAL_MS);
    const times = native.trayUpdate.mock.calls.length;
    // One second of changes, plus the first state at start.
    expect(times).toBeLessThanOrEqual(1 + 4 + 1);
    expect(sent().at(-1)).toEqual(trayState(store, NO_VOICE));
  });

  it('sends who is in which voice channel at most once a second, and a mute without waiting for that', () => {
    signIn();
    const voice = $state({ muted: false });
    useTrayVoice({ ...NO_VOICE, get muted() { return voice.muted; } });
    start();
    for (let i = 0; i < 100; i++) {
      vi.advanceTimersByTime(10);
      moveTo(String(10 + (i % 5)), i % 2 ? '200' : '201');
    }
    // A second of voice moves: the state at start and one more.
    expect(sent()).toHaveLength(2);
    voice.muted = true;
    flushSync();
    vi.advanceTimersByTime(TRAY_SEND_INTERVAL_MS);
    expect(sent().at(-1)?.muted).toBe(true);
    expect(sent().at(-1)).toEqual(trayState(store, { ...NO_VOICE, muted: true }));
  });

  it('a pick answers with the latest state at once, even one still waiting', async () => {
    signIn();
    start();
    moveTo('10', '200');
    expect(sent().at(-1)?.voice).toEqual([]);
    await pick('open');
    expect(sent().at(-1)).toEqual(trayState(store, NO_VOICE));
    expect(sent().at(-1)?.voice.map((item) => item.id)).toEqual(['200']);
  });
});

describe('tray picks', () => {
  it('re-sends the last state first, then runs the pick', async () => {
    signIn();
    const link: TrayVoiceLink = { ...NO_VOICE, channelId: '200', toggleMute: vi.fn(), toggleDeafen: vi.fn(), join: vi.fn() };
    useTrayVoice(link);
    start();
    const order: string[] = [];
    native.trayUpdate.mockImplementation(async () => void order.push('resend'));
    vi.mocked(link.toggleMute).mockImplementation(() => void order.push('mute'));
    await pick('mute');
    await pick('deafen');
    await pick('voice:200');
    await pick('voice:201');
    await pick('voice:999');
    expect(order.slice(0, 2)).toEqual(['resend', 'mute']);
    expect(native.trayUpdate.mock.calls.length).toBe(6);
    expect([vi.mocked(link.toggleDeafen).mock.calls.length, vi.mocked(link.join).mock.calls]).toEqual([1, [['201']]]);
  });

  it.each([
    ['status:dnd', [{ status: 'dnd', statusText: undefined }], false],
    ['status:invisible', [{ status: 'invisible', statusText: undefined }], false],
    ['status:away', [], true],
    ['status:', [], true],
    ['open', [], true],
  ])('%s sets %j and leaves the auto-idle flag %s', async (id, expected, autoIdle) => {
    signIn('idle');
    idleState.autoIdle = true;
    start();
    await pick(id);
    expect([presence, idleState.autoIdle]).toEqual([expected, autoIdle]);
  });

  it('passes invite links of a second start to the root', async () => {
    start();
    await vi.advanceTimersByTimeAsync(0);
    handlers.get('deep-link')?.('https://chat.example/invite/WELCOME123');
    handlers.get('deep-link')?.(42);
    expect(deepLinks).toEqual(['https://chat.example/invite/WELCOME123']);
  });

  it('passes the memory target to the memory saver', async () => {
    start();
    await vi.advanceTimersByTimeAsync(0);
    handlers.get('memory-target')?.('low');
    handlers.get('memory-target')?.('normal');
    expect(memoryTargets).toEqual(['low', 'normal']);
  });
});

describe('idle poll', () => {
  async function poll(seconds: number) {
    native.idleSeconds.mockResolvedValueOnce(seconds);
    await vi.advanceTimersByTimeAsync(30_000);
  }

  it('goes idle after ten minutes without input and back to online within one poll of the return', async () => {
    signIn();
    start();
    await poll(599);
    expect([store.me?.status, presence]).toEqual(['online', []]);
    await poll(600);
    expect([store.me?.status, idleState.autoIdle]).toEqual(['idle', true]);
    await poll(900);
    await poll(3);
    expect([store.me?.status, idleState.autoIdle, presence.length]).toEqual(['online', false, 2]);
  });

  it.each([
    ['dnd', [900, 0]],
    ['invisible', [900, 0]],
    ['idle', [0, 900, 0]],
  ])('leaves a status the user chose (%s) as it is', async (status, idle) => {
    signIn(status);
    start();
    for (const seconds of idle) await poll(seconds);
    expect([store.me?.status, presence]).toEqual([status, []]);
  });

  it('keeps "idle" the user picked in the tray after an automatic one', async () => {
    signIn();
    start();
    await poll(700);
    await pick('status:idle');
    await poll(0);
    expect([store.me?.status, idleState.autoIdle]).toEqual(['idle', false]);
  });

  it('coming back after an automatic "idle" leaves a status set elsewhere in the meantime', async () => {
    signIn();
    start();
    await poll(700);
    store.setStatus('dnd');
    await poll(0);
    expect([store.me?.status, idleState.autoIdle, presence.length]).toEqual(['dnd', false, 2]);
  });

  it('asks only while signed in, and a failed question changes nothing', async () => {
    start();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.idleSeconds).not.toHaveBeenCalled();
    signIn();
    native.idleSeconds.mockRejectedValueOnce('failed');
    await vi.advanceTimersByTimeAsync(30_000);
    store.phase = 'auth';
    await vi.advanceTimersByTimeAsync(30_000);
    expect([native.idleSeconds.mock.calls.length, store.me?.status]).toEqual([1, 'online']);
  });

  it('drops an answer that arrives after the sign-out', async () => {
    signIn();
    start();
    native.idleSeconds.mockImplementationOnce(async () => {
      store.me = null;
      return 900;
    });
    await vi.advanceTimersByTimeAsync(30_000);
    expect([presence, idleState.autoIdle]).toEqual([[], false]);
  });
});

describe('quitting', () => {
  afterEach(() => {
    useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => undefined });
    vi.restoreAllMocks();
  });

  it('writes the pending local and synced saves at once, then asks to quit again', async () => {
    const order: string[] = [];
    useSettingsStorage({ enabled: true, load: async () => '{}', save: async (json) => void order.push(`settings ${JSON.parse(json).theme}`) });
    vi.spyOn(store.deps.rest, 'put').mockImplementation(async (path) => void order.push(`put ${path}`));
    native.quit.mockImplementation(async () => void order.push('quit'));
    signIn();
    start();
    settings.theme = 'dark';
    saveSettings();
    store.setNotify('13', { muted: true });
    await vi.advanceTimersByTimeAsync(100);
    handlers.get('quit-requested')?.(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['settings dark', 'put /users/@me/settings', 'quit']);
    // The timers of the saves are gone: nothing is written twice.
    await vi.advanceTimersByTimeAsync(1000);
    expect(order).toHaveLength(3);
  });

  it.each([
    ['the server answers the leave', 50, 50],
    ['the server never answers', null, QUIT_LEAVE_WAIT_MS],
  ])('in voice it leaves first: %s', async (_, answerMs, quitMs) => {
    const leave = vi.fn(() => new Promise<void>((done) => answerMs !== null && setTimeout(done, answerMs)));
    useTrayVoice({ ...NO_VOICE, channelId: '200', inCall: true, leave });
    start();
    handlers.get('quit-requested')?.(null);
    await vi.advanceTimersByTimeAsync(quitMs - 1);
    expect([leave.mock.calls.length, native.quit.mock.calls.length]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(native.quit).toHaveBeenCalledTimes(1);
  });

  it('with nothing pending it quits at once', async () => {
    start();
    handlers.get('quit-requested')?.(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(native.quit).toHaveBeenCalledTimes(1);
  });
});
