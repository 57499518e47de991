import { describe, expect, it } from 'vitest';
import {
  addWatched,
  checkReturn,
  emptyWatchState,
  gridColumns,
  isLargeTile,
  isRising,
  qualityLabel,
  removeWatched,
  setFullscreen,
  setStreamVolume,
  shownStream,
  startReturnWait,
  streamVolume,
  toggledVolume,
  isStreamSource,
  streamAudioGain,
  viewersOf,
  viewKey,
  viewTitle,
  watchingRemote,
} from './stream-viewing';

function watched(ids: string[], focus: string | null = null) {
  const state = emptyWatchState<string>();
  for (const id of ids) {
    addWatched(state, id);
    state.tiles[id] = `track-${id}`;
  }
  state.focus = focus;
  return state;
}

describe('stream viewing', () => {
  it.each([
    [1, 1],
    [2, 2],
    [4, 2],
    [5, 3],
    [9, 3],
    [10, 4],
  ])('%i streams make a grid of %i columns', (count, columns) => {
    expect(gridColumns(count)).toBe(columns);
  });

  it('adding appends once, opens the view and focuses the new stream', () => {
    const state = watched(['1', '2']);
    addWatched(state, '1');
    expect([state.watching, state.view, state.focus]).toEqual([['1', '2'], true, '1']);
  });

  // Watched, focus, the one removed → watching, focus and view after.
  it.each([
    [['1', '2'], '1', '1', ['2'], '2', true],
    [['1', '2', '3'], '1', '1', ['2', '3'], null, true],
    [['1', '2', '3'], '3', '1', ['2', '3'], '3', true],
    [['1'], '1', '1', [], null, false],
    [['1', '2'], null, '9', ['1', '2'], null, true],
  ] as const)('watching %j focused on %j, removing %j leaves %j focused on %j (view %s)', (ids, focus, removed, left, focusAfter, view) => {
    const state = watched([...ids], focus);
    removeWatched(state, removed);
    expect([state.watching, state.focus, state.view]).toEqual([left, focusAfter, view]);
    expect(Object.keys(state.tiles)).toEqual(left);
  });

  it('the last stream removed also leaves theater and full screen', () => {
    const state = watched(['1']);
    setFullscreen(state, true);
    removeWatched(state, '1');
    expect([state.view, state.theater, state.fullscreen]).toEqual([false, false, false]);
  });

  it('F11 enters full screen with theater, Escape leaves both, Escape outside them is not taken', () => {
    const state = watched(['1']);
    expect(viewKey(state, 'Escape')).toBe(false);
    expect(viewKey(state, 'F11')).toBe(true);
    expect([state.theater, state.fullscreen]).toEqual([true, true]);
    expect(viewKey(state, 'Escape')).toBe(true);
    expect([state.theater, state.fullscreen]).toEqual([false, false]);
    viewKey(state, 'F11');
    viewKey(state, 'F11');
    expect([state.theater, state.fullscreen]).toEqual([true, false]);
  });

  // Watched, focus → the stream shown alone (null: the grid) and the title.
  it.each([
    [['me'], null, 'me', 'stream.preview'],
    [['7'], null, '7', 'stream.of'],
    [['7', '8'], '8', '8', 'stream.of'],
    [['7', '8'], '9', null, 'stream.count'],
    [['7', '8'], null, null, 'stream.count'],
  ] as const)('watching %j focused on %j shows %j titled %s', (ids, focus, shown, key) => {
    const state = { watching: [...ids], focus };
    expect(shownStream(state)).toBe(shown);
    expect(viewTitle(shownStream(state), 'me', ids.length).key).toBe(key);
  });

  it('the voice state names the watched remote streams only', () => {
    expect(watchingRemote(['7', 'me', '8'], 'me')).toEqual(['7', '8']);
  });

  it('viewers are the others in my channel whose watch list holds me', () => {
    const states = [
      { userId: 'me', channelId: 'c1', watching: ['me'] },
      { userId: '2', channelId: 'c1', watching: ['me', '3'] },
      { userId: '3', channelId: 'c1', watching: ['3'] },
      { userId: '4', channelId: 'c2', watching: ['me'] },
      { userId: '5', channelId: 'c1', watching: 'me' },
      { userId: '6', channelId: 'c1' },
    ];
    expect(viewersOf(states, 'me', 'c1')).toEqual(['2']);
  });

  // Value set → value kept, and whether it is stored.
  it.each([
    [70, 70, true],
    [100, 100, false],
    [100.4, 100, false],
    [250, 200, true],
    [-5, 0, true],
    [33.6, 34, true],
    [Number.NaN, 100, false],
  ])('a stream volume of %s becomes %s (stored: %s)', (value, kept, stored) => {
    const volumes: Record<string, number> = { '7': 50 };
    expect(setStreamVolume(volumes, '7', value)).toBe(kept);
    expect('7' in volumes).toBe(stored);
    expect(streamVolume(volumes, '7')).toBe(kept);
  });

  it.each([
    [100, 100, false, 1],
    [70, 50, false, 0.35],
    [200, 100, false, 2],
    [150, 80, true, 0],
  ])('a stream at %i %% with the output at %i %% (deafened: %s) plays at %s', (stream, output, deafened, gain) => {
    expect(streamAudioGain(stream, output, deafened)).toBeCloseTo(gain, 10);
  });

  it('a stream is its picture and its sound', () => {
    expect(['screen_share', 'screen_share_audio', 'camera', 'microphone'].map(isStreamSource)).toEqual([true, true, false, false]);
  });

  it('mute goes to 0 and back to the last audible volume, 100 when there is none', () => {
    expect(toggledVolume(70, 70)).toBe(0);
    expect(toggledVolume(0, 70)).toBe(70);
    expect(toggledVolume(0, null)).toBe(100);
    expect(toggledVolume(0, 0)).toBe(100);
  });

  // One check a second for a sharer who dropped out: [tile back, streaming in the channel] each.
  it.each<[string, [boolean, boolean][], string[]]>([
    ['gives up after three checks in a row that do not find them', [[false, false], [false, false], [false, false]], ['waiting', 'waiting', 'gone']],
    ['a check that finds them streaming resets the count', [[false, false], [false, false], [false, true], [false, false], [false, false]], ['waiting', 'waiting', 'waiting', 'waiting', 'waiting']],
    ['ends when the tile is back', [[false, false], [true, false]], ['waiting', 'back']],
  ])('the return wait %s', (_, checks, outcomes) => {
    const wait = startReturnWait(0);
    expect(checks.map(([tile, streaming], i) => checkReturn(wait, 1000 * (i + 1), tile, streaming))).toEqual(outcomes);
  });

  it('the return wait ends 15 s after it began even while they seem to stream', () => {
    const wait = startReturnWait(0);
    expect(checkReturn(wait, 15_000, false, true)).toBe('waiting');
    expect(checkReturn(wait, 15_001, false, true)).toBe('gone');
  });

  it.each([
    [{ height: 1080, ramp: false }, true, true, 1080, false],
    [{ height: 1080, ramp: true }, true, true, 1080, true],
    [{ height: 1080, ramp: false }, true, true, 971, true],
    [{ height: 1080, ramp: false }, true, true, 972, false],
    [{ height: 1080, ramp: true }, true, false, 360, false],
    [{ height: 1080, ramp: true }, false, true, 0, false],
    [null, true, true, 360, false],
  ])('a report %j, track %s, large %s, decoded %i: rising %s', (report, track, large, decoded, rising) => {
    expect(isRising(report, track, large, decoded)).toBe(rising);
  });

  it('labels the quality and measures large tiles in device pixels', () => {
    expect(qualityLabel({ height: 1080, fps: 30 })).toBe('1080p30');
    expect([isLargeTile(400, 1), isLargeTile(201, 2), isLargeTile(200, 2)]).toEqual([false, true, false]);
  });
});
