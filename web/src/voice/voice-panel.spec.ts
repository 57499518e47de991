import { describe, expect, it } from 'vitest';
import { panelView, placeAction, placeText, qualityDot, type PanelInput, audioSessions, liveSource, soundButton, soundMenu } from './voice-panel';
import type { VoiceStatus } from './voice-session.svelte';

const base: PanelInput = {
  status: 'connected',
  ping: 40,
  ownQuality: 'excellent',
  encrypted: true,
  playbackBlocked: false,
  healing: false,
  connectionLost: false,
  serverMuted: false,
  listener: false,
  listenOnly: false,
  awayChannel: false,
  noScreen: false,
  elevatedForeground: false,
  canShare: false,
  live: false,
  shareBusy: false,
};

describe('quality dot', () => {
  it.each<[VoiceStatus, number | null, string | undefined, string]>([
    ['connected', 120, 'good', 'good'],
    ['connected', 121, 'good', 'ok'],
    ['connected', 250, 'good', 'ok'],
    ['connected', 251, 'good', 'bad'],
    ['connected', null, undefined, 'good'],
    ['connected', 30, 'poor', 'bad'],
    ['connected', 30, 'lost', 'bad'],
    ['connected', 200, 'excellent', 'ok'],
    ['connecting', 30, 'excellent', 'wait'],
    ['reconnecting', 400, 'lost', 'wait'],
    ['waiting_key', null, undefined, 'wait'],
  ])('%s with ping %s and quality %s is %s', (status, ping, quality, dot) => {
    expect(qualityDot(status, ping, quality)).toBe(dot);
  });
});

describe('panel view', () => {
  it.each<[VoiceStatus, string, boolean, string | null]>([
    ['connecting', 'voice.connecting', true, null],
    ['waiting_key', 'voice.waitingKey', true, null],
    ['reconnecting', 'voice.reconnecting', true, null],
    ['connected', 'voice.connected', false, '40 ms'],
  ])('while %s reads %s', (status, key, spinner, ping) => {
    const view = panelView({ ...base, status });
    expect([view.statusKey, view.spinner, view.ping]).toEqual([key, spinner, ping]);
  });

  it('shows a lost connection as bad, without the last ping, and leaves the status as it is', () => {
    const view = panelView({ ...base, connectionLost: true });
    expect([view.dot, view.ping, view.statusKey]).toEqual(['bad', null, 'voice.connected']);
    expect(panelView({ ...base, status: 'reconnecting', connectionLost: true }).dot).toBe('wait');
  });

  it('shows no ping before one was measured and rounds a measured one', () => {
    expect(panelView({ ...base, ping: null }).ping).toBeNull();
    expect(panelView({ ...base, ping: 87.6 }).ping).toBe('88 ms');
  });

  it.each<[string, Partial<PanelInput>, string | null, string | null]>([
    ['nothing to say', {}, null, null],
    ['blocked playback before healing', { playbackBlocked: true, healing: true }, 'voice.playbackBlocked', null],
    ['healing', { healing: true }, 'voice.healing', null],
    ['a lost connection before everything else', { connectionLost: true, playbackBlocked: true, healing: true }, 'voice.connectionLost', null],
    ['server mute before listener', { serverMuted: true, listener: true, listenOnly: true }, null, 'voice.serverMutedHint'],
    ['listener in an away channel', { listener: true, awayChannel: true }, null, 'rules.listenerAway'],
    ['listener', { listener: true, listenOnly: true }, null, 'rules.listener'],
    ['no microphone', { listenOnly: true }, null, 'voice.listenOnly'],
  ])('hints with %s', (_, change, audio, mic) => {
    const view = panelView({ ...base, ...change });
    expect([view.audioHint, view.micHint]).toEqual([audio, mic]);
  });

  it.each<[string, Partial<PanelInput>, ReturnType<typeof panelView>['share']]>([
    ['not connected: no stream row', { status: 'connecting' }, null],
    ['sharing not available', {}, { disabled: true, titleKey: null }],
    ['sharing available', { canShare: true }, { disabled: false, titleKey: null }],
    ['screens forbidden by the server', { canShare: true, noScreen: true }, { disabled: true, titleKey: 'rules.noScreen' }],
    ['a pick under way', { canShare: true, shareBusy: true }, { disabled: true, titleKey: null }],
    ['live: the live row instead', { canShare: true, live: true }, null],
  ])('share button when %s', (_, change, share) => {
    expect(panelView({ ...base, ...change }).share).toEqual(share);
  });
});

describe('place', () => {
  it.each<[string, string | null, boolean, string]>([
    ['General', 'Lab', false, 'General · Lab'],
    ['Ann', null, true, 'Ann'],
    ['Crew', 'ignored', true, 'Crew'],
  ])('%s in %s reads as shown', (channel, space, direct, text) => {
    expect(placeText(channel, space, direct)).toBe(text);
  });

  it.each<[string, { id: string; spaceId?: string | null }, boolean, string, ReturnType<typeof placeAction>]>([
    ['a direct message opens it', { id: '300' }, true, 's1', { kind: 'open', channelId: '300' }],
    ['another space is shown', { id: 'v1', spaceId: 's1' }, false, 's2', { kind: 'space', spaceId: 's1' }],
    ['its space is shown already', { id: 'v1', spaceId: 's1' }, false, 's1', null],
  ])('click when %s', (_, channel, direct, shown, action) => {
    expect(placeAction(channel, direct, shown)).toEqual(action);
  });
});

describe('the live stream row', () => {
  const own = (change: Partial<Parameters<typeof soundButton>[0]> = {}) => ({ silent: false, audio: null, cfg: { audio: true }, ...change });

  it.each<[string, Parameters<typeof soundButton>[0], string | null, ReturnType<typeof soundButton>]>([
    ['sound off', own({ cfg: { audio: false } }), 'xclock', null],
    ['silent application', own({ silent: true, audio: { kind: 'app', processName: 'xclock' } }), 'Clock', { key: 'stream.silentHint', params: { name: 'Clock' }, warning: true, muted: true }],
    ['system sound', own({ audio: { kind: 'system', processName: null } }), null, { key: 'stream.soundSystem', warning: false, muted: false }],
    ['a chosen process', own({ audio: { kind: 'pick', processName: 'mpv' } }), null, { key: 'stream.soundFrom', params: { name: 'mpv' }, warning: false, muted: false }],
    ['no sound running', own(), null, { key: 'stream.noSound', warning: false, muted: true }],
  ])('sound button with %s', (_, stream, app, expected) => {
    expect(soundButton(stream, app)).toEqual(expected);
  });

  it('names a screen "Screen" and a window by its application first', () => {
    expect(liveSource('monitor', { title: 'x', app: 'y' })).toEqual({ key: 'stream.screenShort', text: null });
    expect(liveSource('window', { title: 'Clock', app: 'xclock' })).toEqual({ key: null, text: 'xclock' });
    expect(liveSource('window', { title: 'Clock', app: null })).toEqual({ key: null, text: 'Clock' });
    expect(liveSource('window', null)).toEqual({ key: 'stream.window', text: null });
  });

  it('lists the audio sessions loudest first, checks the chosen one, and offers the window only for windows', () => {
    const chosen: unknown[] = [];
    const sessions = audioSessions([{ pid: 5, processName: 'quiet', peak: 0.1 }, { pid: 9, processName: '', peak: 0.8 }, { pid: 'x' }, { pid: 7, processName: 'mpv', peak: 0.5 }]);
    const items = soundMenu(sessions, { surface: 'window', audio: { kind: 'pick', processName: 'mpv' } }, (c) => chosen.push(c), (k) => k);
    const shown = items.map((i) => ('heading' in i ? `# ${i.heading}` : 'separator' in i ? '—' : 'label' in i ? `${i.label}${i.checked ? ' ✓' : ''}` : '?'));
    expect(shown).toEqual(['# stream.soundPick', 'PID 9', 'mpv ✓', 'quiet', '—', 'stream.soundDefault', 'stream.soundSystem']);
    (items[1] as { action: () => void }).action();
    (items[6] as { action: () => void }).action();
    expect(chosen).toEqual([9, 'system']);
    const screen = soundMenu([], { surface: 'monitor', audio: { kind: 'system', processName: null } }, () => {}, (k) => k);
    expect(screen.map((i) => ('label' in i ? `${i.label}${i.checked ? ' ✓' : ''}${i.disabled ? ' (off)' : ''}` : '·'))).toEqual(['·', 'stream.soundNone (off)', '·', 'stream.soundSystem ✓']);
  });
});
