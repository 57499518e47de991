import { DisconnectReason, RoomEvent } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_STREAM } from '../core/settings-check';
import { FakePublication, failWith, lastRoom, voiceRig, type FakeLocalTrack } from './fixtures/fake-voice';
import type { StreamAudioSource } from './stream-audio';

const settle = () => vi.advanceTimersByTimeAsync(0);

/** What the web engine's capture hands over: a video track that can end by itself. */
class CaptureTrack extends EventTarget {
  kind = 'video';
  readyState = 'live';
  contentHint = '';
  constraints: unknown = null;
  constructor(
    readonly label: string,
    readonly height = 1080,
    readonly displaySurface: string | undefined = undefined,
  ) {
    super();
  }
  stop() {
    this.readyState = 'ended';
  }
  getSettings() {
    return { width: (this.height * 16) / 9, height: this.height, ...(this.displaySurface ? { displaySurface: this.displaySurface } : {}) };
  }
  async applyConstraints(c: unknown) {
    this.constraints = c;
  }
  end() {
    this.stop();
    this.dispatchEvent(new Event('ended'));
  }
}

async function sharingRig() {
  const captures: CaptureTrack[] = [];
  const sounds: StreamAudioSource[] = [];
  const audios: { stop: ReturnType<typeof vi.fn>; dispose: ReturnType<typeof vi.fn> }[] = [];
  let nextLabel = 'screen:0:0';
  let nextSurface: string | undefined;
  const described: string[] = [];
  const rig = voiceRig({
    inShell: true,
    share: {
      capture: async () => {
        const track = new CaptureTrack(nextLabel, 1080, nextSurface);
        captures.push(track);
        return { track: track as unknown as MediaStreamTrack };
      },
      windowInfo: async (label: string) => {
        described.push(label);
        return { title: ' Clock ', processName: 'xclock.exe' };
      },
      setWindowFullscreen: vi.fn(async () => {}),
      sound: {
        create: async (source) => {
          sounds.push(source);
          const audio = { track: { id: `sound-${sounds.length}` } as unknown as MediaStreamTrack, processName: 'xclock', onStats: () => {}, stop: vi.fn(async () => {}), dispose: vi.fn() };
          audios.push(audio);
          return audio;
        },
        listenEnded: async () => () => {},
      },
    },
  });
  void rig.session.join('13');
  await settle();
  expect(rig.session.status).toBe('connected');
  const share = rig.session.share;
  const published = (source: string) => lastRoom().localParticipant.published.filter((p) => p.options.source === source);
  const lastState = () => rig.store.send.mock.calls.filter(([op]) => op === 'voice_state_set').at(-1)?.[1] as Record<string, unknown>;
  const goLive = async (cfg = { ...DEFAULT_STREAM }) => {
    expect(await share.pick()).toBe(true);
    expect(await share.goLive(cfg)).toBe(true);
    await settle();
  };
  const setSurface = (surface: string | undefined) => (nextSurface = surface);
  return { ...rig, share, captures, sounds, audios, described, published, lastState, goLive, setLabel: (label: string) => (nextLabel = label), setSurface };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sharing the own screen', () => {
  it('goes live with the presets and the screen’s sound, tells the server, and stop ends both', async () => {
    const r = await sharingRig();
    await r.goLive();
    const [video] = r.published('screen_share');
    expect(video.track).toBe(r.captures[0]);
    expect(video.options).toMatchObject({ name: 'screen', simulcast: true, screenShareEncoding: { maxBitrate: 5_000_000, maxFramerate: 30 } });
    expect(r.captures[0].contentHint).toBe('detail');
    expect(r.sounds).toEqual([{ kind: 'screen' }]);
    expect(r.published('screen_share_audio')).toHaveLength(1);
    expect(r.share.own).toMatchObject({ surface: 'monitor', label: 'screen:0:0', audio: { kind: 'system', processName: 'xclock' } });
    expect(r.lastState()).toMatchObject({ streaming: true });
    expect(r.rig.sounds).toContain('streamStart');
    expect(r.settings.stream.surface).toBe('monitor');

    r.share.stop();
    await settle();
    expect(r.share.own).toBeNull();
    expect(r.published('screen_share')).toEqual([]);
    expect(r.published('screen_share_audio')).toEqual([]);
    expect(r.captures[0].readyState).toBe('ended');
    expect(r.audios[0].stop).toHaveBeenCalled();
    expect(r.lastState()).toMatchObject({ streaming: false, stream: null });
    expect(r.rig.sounds.at(-1)).toBe('streamStop');
  });

  it('sends a quality report once per change, not every check', async () => {
    const r = await sharingRig();
    await r.goLive();
    const local = r.published('screen_share')[0].local as FakeLocalTrack;
    local.stats = [
      { type: 'outbound-rtp', kind: 'video', rid: 'q', frameHeight: 360, targetBitrate: 400_000 },
      { type: 'outbound-rtp', kind: 'video', rid: 'f', frameHeight: 1080, targetBitrate: 5_000_000, bytesSent: 1000 },
    ];
    await vi.advanceTimersByTimeAsync(1500 * 6);
    const reports = r.store.send.mock.calls.filter(([op]) => op === 'voice_state_set').map(([, d]) => (d as { stream: unknown }).stream).filter((s) => s !== null);
    // Ramping at the first check, settled after the second good one; then nothing new to say.
    expect(reports).toEqual([
      { height: 1080, fps: 30, ramp: true },
      { height: 1080, fps: 30, ramp: false },
    ]);
  });

  it('a new source while live keeps the publication and the sound follows to the new window', async () => {
    const r = await sharingRig();
    await r.goLive();
    const [video] = r.published('screen_share');
    r.setLabel('window:77:0');
    expect(await r.share.pick()).toBe(true);
    await settle();
    expect(r.published('screen_share')).toEqual([video]);
    expect((video.local as FakeLocalTrack).replaced).toEqual([r.captures[1]]);
    expect(r.captures[0].readyState).toBe('ended');
    expect(r.captures[1].readyState).toBe('live');
    expect(r.sounds.at(-1)).toEqual({ kind: 'window', label: 'window:77:0' });
    // The sound's publication stays too: its track is replaced, the first capture let go of.
    expect(r.published('screen_share_audio')).toHaveLength(1);
    expect((r.published('screen_share_audio')[0].local as FakeLocalTrack).replaced).toHaveLength(1);
    expect(r.audios[0].dispose).toHaveBeenCalled();
    expect(r.share.own).toMatchObject({ surface: 'window', label: 'window:77:0', audio: { kind: 'app' } });
    expect(r.share.current).toMatchObject({ title: 'Clock', app: 'xclock' });
    // The low layer follows the new source's size; the main layer keeps the preset.
    expect((video.local as FakeLocalTrack).encodings).toEqual([
      { rid: 'f', maxBitrate: 5_000_000, maxFramerate: 30 },
      { rid: 'q', scaleResolutionDownBy: 3, maxBitrate: 400_000, maxFramerate: 15 },
    ]);
  });

  it.each([
    ['a window by its display surface, whatever its label', 'Clock', 'window', ['Clock']],
    ['a window by its label when the engine names no surface', 'window:77:0', undefined, ['window:77:0']],
    ['no screen, even with a label that looks like a window', 'window:1:0', 'monitor', []],
  ] as const)('asks the shell to name %s', async (_, label, surface, asked) => {
    const r = await sharingRig();
    r.setLabel(label);
    r.setSurface(surface);
    expect(await r.share.pick()).toBe(true);
    await settle();
    expect(r.described).toEqual(asked);
    expect(r.share.pending?.title ?? null).toBe(asked.length > 0 ? 'Clock' : null);
  });

  it('probes the encoder 5 s after going live and keeps what it found', async () => {
    const r = await sharingRig();
    await r.goLive();
    const local = r.published('screen_share')[0].local as FakeLocalTrack;
    local.stats = [
      { type: 'outbound-rtp', kind: 'video', rid: 'f', frameHeight: 1080, encoderImplementation: 'libvpx', powerEfficientEncoder: false, codecId: 'c1' },
      { type: 'codec', id: 'c1', mimeType: 'video/VP8' },
    ];
    await vi.advanceTimersByTimeAsync(4999);
    expect(r.settings.streamEncoder).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(r.settings.streamEncoder).toMatchObject({ codec: 'VP8', impl: 'libvpx', hw: false });
  });

  it('a leave while live lets the unpublish finish before the room goes, waiting at most 1.5 s', async () => {
    const r = await sharingRig();
    await r.goLive();
    const room = lastRoom();
    const finishes: (() => void)[] = [];
    room.localParticipant.unpublishTrack = async function (track: unknown) {
      await new Promise<void>((done) => finishes.push(done));
      this.unpublished.push({ track, stop: false });
    };
    void r.session.leave();
    await settle();
    // The picture and the sound are taken down before the room goes.
    expect([finishes.length, room.disconnectedWith]).toEqual([2, null]);
    finishes.forEach((finish) => finish());
    await settle();
    expect(room.disconnectedWith).toBe(true);

    // An unpublish that never ends holds the disconnect back for 1500 ms only.
    await r.session.join('13');
    await settle();
    await r.goLive();
    const second = lastRoom();
    second.localParticipant.unpublishTrack = () => new Promise(() => {});
    void r.session.leave();
    await vi.advanceTimersByTimeAsync(1499);
    expect(second.disconnectedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(second.disconnectedWith).toBe(true);
  });

  it('the shared screen going away ends the stream; a pending one is simply dropped', async () => {
    const r = await sharingRig();
    expect(await r.share.pick()).toBe(true);
    r.captures[0].end();
    expect(r.share.pending).toBeNull();
    expect(await r.share.goLive({ ...DEFAULT_STREAM })).toBe(false);
    await r.goLive();
    r.captures[1].end();
    await settle();
    expect(r.share.own).toBeNull();
    expect(r.published('screen_share')).toEqual([]);
    expect(r.lastState()).toMatchObject({ streaming: false });
  });

  it('after a lost connection the stream is published again in the new room, with its sound', async () => {
    const r = await sharingRig();
    await r.goLive();
    const first = lastRoom();
    first.emit(RoomEvent.Disconnected, DisconnectReason.SIGNAL_CLOSE);
    await vi.advanceTimersByTimeAsync(600);
    expect(lastRoom()).not.toBe(first);
    expect(r.session.status).toBe('connected');
    expect(r.published('screen_share').map((p) => p.track)).toEqual([r.captures[0]]);
    expect(r.published('screen_share_audio').map((p) => p.track)).toEqual([{ id: 'sound-1' }]);
    expect(r.captures[0].readyState).toBe('live');
    expect(r.sounds).toHaveLength(1);
    expect(r.lastState()).toMatchObject({ streaming: true });
  });

  it('the server forbidding screens ends the stream without a sound; a channel change ends it with one', async () => {
    const r = await sharingRig();
    await r.goLive();
    r.store.voiceStates['1'] = { userId: '1', channelId: '13', noScreen: true };
    r.gateway('voice_state_update', { userId: '1' });
    await settle();
    expect(r.share.own).toBeNull();
    expect(r.rig.sounds).not.toContain('streamStop');

    delete r.store.voiceStates['1'];
    await r.goLive();
    void r.session.join('14');
    await settle();
    expect(r.share.own).toBeNull();
    expect(r.captures[1].readyState).toBe('ended');
    expect(r.rig.sounds).toContain('streamStop');
  });

  it('cancelling before going live stops the preview; a cancelled picker shows nothing', async () => {
    const r = await sharingRig();
    r.share.share();
    await settle();
    expect(r.share.dialog).toBe(true);
    expect(r.share.pending?.track).toBe(r.captures[0]);
    r.share.cancelPending();
    expect(r.captures[0].readyState).toBe('ended');
    expect(r.published('screen_share')).toEqual([]);
  });
});

describe('watching streams', () => {
  const screenOf = (peer: { trackPublications: Map<string, FakePublication> }, id: string) => {
    const publication = new FakePublication('screen_share', `${id}-screen`);
    publication.kind = 'video';
    peer.trackPublications.set(publication.trackSid, publication);
    return publication;
  };
  // A class, as the SDK's tracks are: the reactive tile list keeps such objects as they are.
  class VideoTrack {
    kind = 'video';
    mediaStreamTrack = {};
    constructor(readonly sid: string) {}
    attach = (e: unknown) => e;
    detach() {}
  }
  const videoTrack = (sid: string) => new VideoTrack(sid);

  it('a stream in another channel is watched after joining it; a failed join watches nothing', async () => {
    const r = await sharingRig();
    r.store.voiceStates['7'] = { userId: '7', channelId: '14', streaming: true };
    await r.share.watch('7');
    expect(r.session.channelId).toBe('14');
    expect(r.share.watching).toEqual(['7']);
    expect(r.share.view).toBe(true);
    expect(r.share.focus).toBe('7');
    expect(r.lastState()).toMatchObject({ watching: ['7'] });
    const peer = lastRoom().addPeer('7');
    const publication = screenOf(peer, '7');
    lastRoom().emit(RoomEvent.TrackPublished, publication, peer);
    expect(publication.isSubscribed).toBe(true);
    const track = videoTrack('v7');
    lastRoom().emit(RoomEvent.TrackSubscribed, track, publication, peer);
    expect(r.share.tiles['7']).toBe(track);

    r.store.voiceStates['8'] = { userId: '8', channelId: '15', streaming: true };
    r.rig.joinAnswer = failWith('channel_full');
    await r.share.watch('8');
    await settle();
    expect(r.share.watching).not.toContain('8');
  });

  it('a sharer who stops is removed at once; one who drops out is kept until back or three misses', async () => {
    const r = await sharingRig();
    const room = lastRoom();
    const peers = ['7', '8'].map((id) => {
      r.store.voiceStates[id] = { userId: id, channelId: '13', streaming: true };
      const peer = room.addPeer(id);
      return { peer, publication: screenOf(peer, id) };
    });
    await r.share.watch('7');
    await r.share.watch('8');
    expect(peers[0].publication.isSubscribed).toBe(true);

    // 7 stops sharing but stays in the room.
    room.emit(RoomEvent.TrackUnpublished, peers[0].publication, peers[0].peer);
    expect(r.share.watching).toEqual(['8']);
    expect(peers[0].publication.isSubscribed).toBe(false);

    // 8 drops out and comes back publishing: the tile returns without a click.
    room.remoteParticipants.delete('8');
    room.emit(RoomEvent.ParticipantDisconnected, peers[1].peer);
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.share.watching).toEqual(['8']);
    room.remoteParticipants.set('8', peers[1].peer);
    room.emit(RoomEvent.TrackSubscribed, videoTrack('v8'), peers[1].publication, peers[1].peer);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(r.share.watching).toEqual(['8']);

    // Gone again, and the server no longer has them streaming here: three checks and it is over.
    room.emit(RoomEvent.ParticipantDisconnected, peers[1].peer);
    r.store.voiceStates['8'] = { userId: '8', channelId: '13', streaming: false };
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.share.watching).toEqual(['8']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.share.watching).toEqual([]);
    expect(r.share.view).toBe(false);
    expect(r.lastState()).toMatchObject({ watching: [] });
  });

  it('F11 goes full screen in the window too, Escape leaves both modes', async () => {
    const r = await sharingRig();
    await r.goLive();
    await r.share.watch('1');
    expect(r.share.tiles['1']).toBe(r.published('screen_share')[0].local);
    expect(r.share.viewKey('F11')).toBe(true);
    expect([r.share.theater, r.share.fullscreen]).toEqual([true, true]);
    expect(r.share.viewKey('Escape')).toBe(true);
    expect([r.share.theater, r.share.fullscreen]).toEqual([false, false]);
    const fullscreen = (r.deps.share as { setWindowFullscreen: ReturnType<typeof vi.fn> }).setWindowFullscreen;
    expect(fullscreen.mock.calls).toEqual([[true], [false]]);
    // The own preview is not sent as watched.
    expect(r.lastState()).toMatchObject({ watching: [] });
  });

  // The view closes with its last stream; a window left full screen would hide the rest of the page.
  it.each([
    ['the sharer stops', true],
    ['the own share stops', false],
  ])('the window leaves full screen with the view when %s', async (_, remote) => {
    const r = await sharingRig();
    const room = lastRoom();
    r.store.voiceStates['7'] = { userId: '7', channelId: '13', streaming: true };
    const peer = room.addPeer('7');
    const publication = screenOf(peer, '7');
    if (remote) await r.share.watch('7');
    else {
      await r.goLive();
      await r.share.watch('1');
    }
    r.share.setFullscreen(true);
    if (remote) room.emit(RoomEvent.TrackUnpublished, publication, peer);
    else r.share.stop();
    expect([r.share.view, r.share.fullscreen]).toEqual([false, false]);
    const fullscreen = (r.deps.share as { setWindowFullscreen: ReturnType<typeof vi.fn> }).setWindowFullscreen;
    expect(fullscreen.mock.calls).toEqual([[true], [false]]);
  });
});
