import { ConnectionError, DisconnectReason, RoomEvent, Track } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { vi } from 'vitest';
import { CHANNELS, FakeMix, FakeProvider, FakeRoom, failWith, lastRoom, voiceRig } from './fixtures/fake-voice';

beforeEach(() => {
  vi.useFakeTimers();
  FakeRoom.rooms = [];
  FakeProvider.all = [];
});
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);

async function connected(rig = voiceRig(), channelId = '13') {
  void rig.session.join(channelId);
  await settle();
  expect(rig.session.status).toBe('connected');
  return rig;
}

describe('joining a voice channel', () => {
  it('connects an encrypted room with the program options, the key set and wiped, and the microphone published', async () => {
    const { session, rig, store, native } = await connected();
    const room = lastRoom();
    expect(room.options).toMatchObject({ adaptiveStream: true, dynacast: true, webAudioMix: true, disconnectOnPageLeave: true, stopLocalTrackOnUnpublish: false });
    expect(room.connectedWith).toEqual({ url: 'ws://127.0.0.1:7880', token: 't-13', options: { autoSubscribe: false } });
    expect([session.encrypted, session.epoch, session.container]).toEqual([true, 3, 'c13']);
    // Asked for counts until the worker answers; its answer is what holds then.
    room.confirmEncryption(false);
    expect(session.encrypted).toBe(false);
    expect(FakeProvider.all[0].keys).toEqual([{ key: Array(32).fill(7), epoch: 3 }]);
    expect(room.localParticipant.published[0].options).toMatchObject({ source: 'microphone', red: true, dtx: true });
    expect(rig.sounds).toEqual(['join']);
    expect(store.send).toHaveBeenCalledWith('voice_state_set', { muted: false, deafened: false, streaming: false, watching: [], stream: null });
    expect(native.memoryTrim).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(12_000);
    expect(native.memoryTrim).toHaveBeenCalledTimes(1);
  });

  it('shows "waiting_key" 600 ms after the join answer, not before, and "connecting" again once the key is here', async () => {
    const rig = voiceRig();
    let roomUp!: () => void;
    vi.spyOn(FakeRoom.prototype, 'connect').mockImplementation(() => new Promise<void>((resolve) => (roomUp = resolve)));
    let answer!: (value: unknown) => void;
    rig.rig.joinAnswer = () => new Promise((resolve) => (answer = resolve));
    let key!: (value: Uint8Array) => void;
    rig.rig.keyAnswer = () => new Promise((resolve) => (key = resolve));
    void rig.session.join('13');
    await vi.advanceTimersByTimeAsync(1000);
    expect(rig.session.status).toBe('connecting');
    answer({ livekitUrl: 'ws://127.0.0.1:7880', token: 't', e2ee: { containerId: 'c13', epoch: 0 } });
    await vi.advanceTimersByTimeAsync(599);
    expect(rig.session.status).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    expect(rig.session.status).toBe('waiting_key');
    key(new Uint8Array(32));
    await settle();
    expect(rig.session.status).toBe('connecting');
    roomUp();
    await settle();
    expect(rig.session.status).toBe('connected');
    vi.restoreAllMocks();
  });

  it('moves to the latest epoch on "epoch_superseded", also a second time', async () => {
    const rig = voiceRig();
    const asked: number[] = [];
    rig.rig.keyAnswer = (_c, epoch) => {
      asked.push(epoch);
      if (epoch < 5) {
        rig.rig.latest = epoch + 1;
        return Promise.reject(Object.assign(new Error(), { code: 'epoch_superseded' }));
      }
      return Promise.resolve(new Uint8Array(32));
    };
    await connected(rig);
    expect([asked, rig.session.epoch, FakeProvider.all[0].keys[0].epoch]).toEqual([[3, 4, 5], 5, 5]);
  });

  it('clicking the same channel does nothing; another one leaves the old room and keeps the microphone', async () => {
    const rig = await connected();
    void rig.session.join('13');
    await settle();
    expect(FakeRoom.rooms).toHaveLength(1);
    void rig.session.join('14');
    expect(rig.session.status).toBe('connecting');
    await settle();
    expect(FakeRoom.rooms).toHaveLength(2);
    expect(FakeRoom.rooms[0].disconnectedWith).toBe(false);
    expect([rig.rig.leaves, rig.rig.mics.length, rig.rig.mics[0].closed]).toEqual([0, 1, false]);
    expect(lastRoom().localParticipant.published[0].options).toMatchObject({ dtx: false });
    expect(rig.session.channelId).toBe('14');
  });

  it('a leave during the key wait creates no room; a second join wins over the first', async () => {
    const rig = voiceRig();
    let key!: (value: Uint8Array) => void;
    rig.rig.keyAnswer = () => new Promise((resolve) => (key = resolve));
    void rig.session.join('13');
    await settle();
    rig.session.leave();
    key(new Uint8Array(32).fill(1));
    await settle();
    expect([FakeRoom.rooms.length, rig.session.status, rig.rig.leaves, rig.rig.sounds]).toEqual([0, 'idle', 1, ['leave']]);

    rig.rig.keyAnswer = () => Promise.resolve(new Uint8Array(32));
    let first!: (value: unknown) => void;
    rig.rig.joinAnswer = (id) => (id === '13' ? new Promise((resolve) => (first = resolve)) : Promise.resolve({ livekitUrl: 'ws://x', token: 't', e2ee: { containerId: 'c14', epoch: 0 } }));
    void rig.session.join('13');
    void rig.session.join('14');
    await settle();
    first({ livekitUrl: 'ws://x', token: 't', e2ee: { containerId: 'c13', epoch: 0 } });
    await settle();
    expect([FakeRoom.rooms.length, rig.session.channelId, rig.session.container]).toEqual([1, '14', 'c14']);
  });

  it.each([
    ['channel_full', 'voice.channelFull'],
    ['e2ee_key_timeout', 'voice.keyTimeout'],
    ['network', 'voice.connectFailed'],
    ['forbidden', 'err.forbidden'],
    ['strange_code', 'err.unknown'],
  ])('a failed join with %s ends idle and shows %s', async (code, key) => {
    const rig = voiceRig();
    rig.rig.joinAnswer = failWith(code);
    await rig.session.join('13');
    expect([rig.session.status, rig.session.channelId, rig.session.error, rig.rig.notices]).toEqual(['idle', null, code, [key]]);
  });

  // The SDK's own errors, as its connect throws them: the notice says what it can tell.
  it.each([
    ['the voice server does not answer', ConnectionError.serverUnreachable('could not establish signal connection'), 'voice.serverUnreachable'],
    ['no media path to it', ConnectionError.internal('could not establish pc connection'), 'voice.mediaBlocked'],
    ['its refusal', ConnectionError.notAllowed('token expired', 401), 'voice.connectFailed'],
    ['anything else', new Error('boom'), 'voice.connectFailed'],
  ])('a connect that fails with %s shows %s, naming the voice server', async (_case, error, key) => {
    const rig = voiceRig();
    const sdkConnect = FakeRoom.prototype.connect;
    FakeRoom.prototype.connect = () => Promise.reject(error);
    try {
      await rig.session.join('13');
    } finally {
      FakeRoom.prototype.connect = sdkConnect;
    }
    expect([rig.session.status, rig.session.error, rig.rig.notices, rig.rig.noticeParams]).toEqual(['idle', 'unknown', [key], [{ host: '127.0.0.1:7880' }]]);
  });

  it('a join that gives up tells the server when it may hold the user in a channel', async () => {
    const keyFails = voiceRig();
    keyFails.rig.keyAnswer = () => Promise.reject(Object.assign(new Error(), { code: 'e2ee_key_timeout' }));
    await keyFails.session.join('13');
    expect([keyFails.session.status, keyFails.rig.leaves]).toEqual(['idle', 1]);

    const connectFails = voiceRig();
    const connect = FakeRoom.prototype.connect;
    FakeRoom.prototype.connect = async () => {
      throw new Error('could not establish signal connection');
    };
    try {
      await connectFails.session.join('13');
    } finally {
      FakeRoom.prototype.connect = connect;
    }
    expect([connectFails.session.status, connectFails.rig.leaves]).toEqual(['idle', 1]);

    // Refused at the door: the server never had this user in voice, perhaps another device has.
    const refused = voiceRig();
    refused.rig.joinAnswer = failWith('channel_full');
    await refused.session.join('13');
    expect(refused.rig.leaves).toBe(0);

    // Refused on the way from one channel to another: the server still has the first one.
    const moving = await connected();
    moving.rig.joinAnswer = failWith('channel_full');
    await moving.session.join('14');
    expect([moving.session.channelId, moving.rig.leaves]).toEqual([null, 1]);
  });

  it('connects listen-only when the microphone cannot be opened', async () => {
    const rig = voiceRig();
    rig.deps.openMic = () => Promise.reject(Object.assign(new Error(), { name: 'NotAllowedError' }));
    await connected(rig);
    expect([rig.session.listenOnly, rig.rig.notices, lastRoom().localParticipant.published]).toEqual([true, ['voice.micDenied'], []]);
  });
});

describe('a member who publishes in clear', () => {
  it('is not played, shows as not heard instead of speaking, and is forgotten when gone', async () => {
    const { session } = await connected();
    const room = lastRoom();
    const [clear, sealed] = [room.addPeer('5'), room.addPeer('6')];
    const track = (sid: string) => ({ sid, kind: 'audio', attach: () => document.createElement('audio'), detach: () => {} });
    room.emit(RoomEvent.TrackSubscribed, track('a5'), { isEncrypted: false }, clear);
    room.emit(RoomEvent.TrackSubscribed, track('a6'), { isEncrypted: true }, sealed);
    room.emit(RoomEvent.ActiveSpeakersChanged, [clear, sealed]);
    expect([[...session.audio.keys()], session.unencrypted, session.speaking]).toEqual([['a6'], { '5': true }, { '6': true }]);
    room.emit(RoomEvent.ParticipantDisconnected, clear);
    expect(session.unencrypted).toEqual({});
  });
});

describe('the audio output', () => {
  const withMix = () => voiceRig({ mixContext: () => new FakeMix() as never });

  it('plays the call on the chosen output from the start and follows a change during the call', async () => {
    const rig = withMix();
    rig.settings.audio.outputDevice = 'desk';
    await connected(rig);
    const mix = FakeMix.made.at(-1)!;
    expect((lastRoom().options.webAudioMix as { audioContext: unknown }).audioContext).toBe(mix);
    expect([mix.sinkId, rig.session.outputRouted]).toEqual(['desk', true]);
    rig.settings.audio.outputDevice = 'phones';
    await rig.session.applyAudioPrefs();
    await settle();
    expect(mix.sinkId).toBe('phones');
    rig.settings.audio.outputDevice = '';
    await rig.session.applyAudioPrefs();
    await settle();
    expect(mix.sinkId).toBe('');
    expect(rig.rig.log.filter((l) => l.startsWith('voice output'))).toEqual([
      'voice output {"chosen":true,"routed":true}',
      'voice output {"chosen":true,"routed":true}',
      'voice output {"chosen":false,"routed":true}',
    ]);
    rig.session.leave();
    await settle();
    expect(mix.state).toBe('closed');
  });

  it('says so when the output cannot be routed, by the engine or by the device', async () => {
    const refusing = voiceRig({ mixContext: () => Object.assign(new FakeMix(), { refuse: true }) as never });
    refusing.settings.audio.outputDevice = 'desk';
    await connected(refusing);
    expect([FakeMix.made.at(-1)!.sinkId, refusing.session.outputRouted]).toEqual(['', false]);

    // An engine without a routable context leaves it to the media SDK, which refuses with the mix.
    const old = voiceRig();
    old.settings.audio.outputDevice = 'desk';
    const sdkSwitch = FakeRoom.prototype.switchActiveDevice;
    FakeRoom.prototype.switchActiveDevice = async () => {
      throw new Error('cannot switch audio output, the current browser does not support it');
    };
    try {
      await connected(old);
    } finally {
      FakeRoom.prototype.switchActiveDevice = sdkSwitch;
    }
    expect(old.session.outputRouted).toBe(false);
  });
});

describe('rejoins', () => {
  it('after a lost connection waits 500, 1000, 2000, 3000, then 5000 ms, and gives up after the 60th failed rejoin', async () => {
    const rig = await connected();
    rig.rig.joinAnswer = failWith('network');
    const lostAt = Date.now();
    lastRoom().emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE);
    expect(rig.session.status).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(61 * 5000);
    const times = [lostAt, ...rig.rig.joins.slice(1).map((j) => j.at)];
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    expect(gaps).toEqual([500, 1000, 2000, 3000, ...Array(56).fill(5000)]);
    expect([rig.session.status, rig.session.channelId, rig.rig.notices]).toEqual(['idle', null, ['voice.connectFailed']]);
  });

  it('stops at once when a rejoin answers "channel_full"', async () => {
    const rig = await connected();
    rig.rig.joinAnswer = failWith('channel_full');
    lastRoom().emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE);
    await vi.advanceTimersByTimeAsync(60_000);
    expect([rig.rig.joins.length, rig.session.status, rig.rig.notices]).toEqual([2, 'idle', ['voice.channelFull']]);
  });

  it('rejoins at once on the gateway\'s "ready" while reconnecting, and reconnects without the join sound', async () => {
    const rig = await connected();
    lastRoom().emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE);
    rig.gateway('ready', {});
    await settle();
    expect([rig.rig.joins.length, rig.session.status, rig.rig.sounds]).toEqual([2, 'connected', ['join']]);
  });

  it.each([
    [DisconnectReason.DUPLICATE_IDENTITY, 'voice.otherDevice'],
    [DisconnectReason.PARTICIPANT_REMOVED, 'voice.removed'],
  ])('a disconnect for reason %s leaves locally with %s', async (reason, key) => {
    const rig = await connected();
    lastRoom().emit(RoomEvent.Disconnected, reason);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([rig.session.status, rig.rig.joins.length, rig.rig.leaves, rig.rig.notices, rig.rig.sounds]).toEqual(['idle', 1, 0, [key], ['join', 'leave']]);
  });
});

describe('leaving', () => {
  it('tells the server, stops the hook and the microphone, and trims memory once 5 s later', async () => {
    const rig = await connected();
    rig.settings.audio.muteKeys = [77];
    rig.session.leave();
    await settle();
    expect([rig.rig.leaves, rig.rig.mics[0].closed, rig.native.inputStop.mock.calls.length > 0, lastRoom().disconnectedWith]).toEqual([1, true, true, true]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(rig.native.memoryTrim).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(rig.native.memoryTrim).toHaveBeenCalledTimes(1);
  });

  it('the store\'s session end leaves without telling the server', async () => {
    const rig = await connected();
    rig.gateway('session_end', null);
    expect([rig.session.status, rig.rig.leaves]).toEqual(['idle', 0]);
  });
});

describe('the voice channel goes away while connected', () => {
  // Each event is what the server sends when the channel leaves this client's store; the store
  // handler has already dropped it when the session hears the event.
  it.each([
    ['the channel is deleted, or I lose the right to see it', 'channel_delete', { id: '13' }],
    ['its space is deleted', 'space_delete', { id: '1' }],
    ['I am kicked or banned, or leave the space', 'member_remove', { spaceId: '1', userId: '1' }],
  ])('%s: the room is left, the hook and the microphone stop, the server is told', async (_name, op, data) => {
    const rig = voiceRig();
    rig.store.channels = { ...CHANNELS };
    await connected(rig);
    delete rig.store.channels['13'];
    rig.gateway(op, data);
    await settle();
    expect([rig.session.channelId, rig.session.status, lastRoom().disconnectedWith, rig.rig.mics[0].closed, rig.rig.leaves]).toEqual([null, 'idle', true, true, 1]);
  });

  it('stays when another channel goes away', async () => {
    const rig = voiceRig();
    rig.store.channels = { ...CHANNELS };
    await connected(rig);
    delete rig.store.channels['14'];
    rig.gateway('channel_delete', { id: '14' });
    await settle();
    expect([rig.session.channelId, rig.session.status, rig.rig.leaves]).toEqual(['13', 'connected', 0]);
  });
});

describe('mute, deafen and volumes', () => {
  it('deafening mutes and silences every peer without touching the stored volumes; muting while deafened undeafens', async () => {
    const rig = await connected();
    const peer = lastRoom().addPeer('2');
    rig.session.setUserVolume('2', 250);
    rig.session.setUserVolume('3', 100);
    expect(rig.settings.userVolumes).toEqual({ '2': 200 });
    expect(peer.volumes[Track.Source.Microphone]).toBe(2);
    rig.session.toggleDeafen();
    expect([rig.self.muted, rig.self.deafened, peer.volumes[Track.Source.Microphone], peer.volumes[Track.Source.ScreenShareAudio]]).toEqual([true, true, 0, 0]);
    expect(rig.settings.userVolumes).toEqual({ '2': 200 });
    rig.session.toggleMute();
    expect([rig.self.muted, rig.self.deafened, peer.volumes[Track.Source.Microphone]]).toEqual([false, false, 2]);
    expect(rig.rig.sounds.slice(1)).toEqual(['deafen', 'undeafen']);
    expect(rig.rig.mics[0].muted.slice(-2)).toEqual([true, false]);
  });

  it('records my own mute and deafen in my voice state as it sends them, for my row under the channel', async () => {
    const rig = await connected();
    rig.store.voiceStates['1'] = { userId: '1', channelId: '13', muted: false, deafened: false };
    rig.session.toggleMute();
    expect([rig.store.voiceStates['1'].muted, rig.store.voiceStates['1'].deafened]).toEqual([true, false]);
    rig.session.toggleDeafen();
    expect([rig.store.voiceStates['1'].muted, rig.store.voiceStates['1'].deafened]).toEqual([true, true]);
    expect(rig.store.send).toHaveBeenLastCalledWith('voice_state_set', expect.objectContaining({ muted: true, deafened: true }));
    rig.session.toggleDeafen();
    expect([rig.store.voiceStates['1'].muted, rig.store.voiceStates['1'].deafened]).toEqual([false, false]);
  });

  it('a local mute silences one peer; 100 removes the stored volume', async () => {
    const rig = await connected();
    const peer = lastRoom().addPeer('2');
    rig.session.toggleLocalMute('2');
    expect([rig.session.isLocallyMuted('2'), peer.volumes[Track.Source.Microphone]]).toEqual([true, 0]);
    rig.session.toggleLocalMute('2');
    rig.settings.audio.outputVolume = 50;
    rig.session.setUserVolume('2', 100);
    expect([rig.settings.userVolumes, peer.volumes[Track.Source.Microphone]]).toEqual([{}, 0.5]);
  });
});

describe('shortcuts of the native hook', () => {
  it.each([
    ['vad', [1], [], [], null],
    ['ptt', [1], [], [], [{ action: 'pushToTalk', keys: [1] }]],
    ['ptt', [], [2], [3], [{ action: 'toggleMute', keys: [2] }, { action: 'toggleDeafen', keys: [3] }]],
    ['vad', [1], [2], [], [{ action: 'toggleMute', keys: [2] }]],
  ] as const)('mode %s with ptt %j, mute %j, deafen %j binds %j', async (mode, ptt, mute, deafen, bindings) => {
    const rig = voiceRig();
    Object.assign(rig.settings.audio, { mode, pttKeys: [...ptt], muteKeys: [...mute], deafenKeys: [...deafen], pttDelay: 350 });
    await connected(rig);
    if (bindings === null) {
      expect([rig.native.inputStart.mock.calls.length, rig.native.inputStop.mock.calls.length]).toEqual([0, 1]);
    } else {
      expect(rig.native.inputStart).toHaveBeenCalledWith({ bindings, releaseDelayMs: 350 });
    }
  });

  it('input events drive push-to-talk and the toggles; a failed start says so', async () => {
    const rig = voiceRig();
    Object.assign(rig.settings.audio, { mode: 'ptt', pttKeys: [1] });
    rig.native.inputStart.mockRejectedValueOnce('no');
    await connected(rig);
    expect(rig.rig.notices).toEqual(['voice.hookFailed']);
    rig.native.input!({ kind: 'ptt', active: true });
    rig.native.input!({ kind: 'toggle', action: 'toggleDeafen' });
    rig.native.input!({ kind: 'elevatedForeground', elevated: true });
    expect([rig.session.pttActive, rig.rig.mics[0].ptt, rig.self.deafened, rig.session.elevatedForeground]).toEqual([true, [true], true, true]);
  });

  // One hook runs at a time: recording a shortcut replaces the voice bindings until it ends.
  it.each([
    ['an audio setting changes', (rig: ReturnType<typeof voiceRig>) => rig.session.applyAudioPrefs(), 'bindings'],
    ['the connection comes back', async (rig: ReturnType<typeof voiceRig>) => {
      lastRoom().emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE);
      await vi.advanceTimersByTimeAsync(5000);
      expect(rig.session.status).toBe('connected');
    }, 'bindings'],
    ['the call is left', (rig: ReturnType<typeof voiceRig>) => rig.session.leave(), 'off'],
  ] as const)('a shortcut recording keeps the hook while %s, and the hook follows the call after it', async (_, change, after) => {
    const rig = voiceRig();
    Object.assign(rig.settings.audio, { mode: 'ptt', pttKeys: [1] });
    let hook = 'off';
    rig.native.inputStart.mockImplementation(async () => void (hook = 'bindings'));
    rig.native.inputStop.mockImplementation(async () => void (hook = 'off'));
    rig.native.inputRecord.mockImplementation(async () => void (hook = 'recording'));
    await connected(rig);
    expect(hook).toBe('bindings');
    await rig.session.recordInput();
    await change(rig);
    await settle();
    expect(hook).toBe('recording');
    // The recorder stops its own hook, then hands the hook back.
    await rig.native.inputStop();
    await rig.session.restartInput();
    expect(hook).toBe(after);
  });

  it('outside the desktop shell the hook is never asked and memory is never trimmed', async () => {
    const rig = voiceRig({ inShell: false });
    Object.assign(rig.settings.audio, { muteKeys: [2] });
    await connected(rig);
    rig.session.leave();
    await vi.advanceTimersByTimeAsync(20_000);
    expect([rig.native.inputStart.mock.calls.length, rig.native.memoryTrim.mock.calls.length]).toEqual([0, 0]);
  });
});
