// The watching side's rules: the list of watched streams with its focus and view, the grid, the
// view's modes and keys, the per-stream volume, the wait for a sharer who dropped out, and the
// quality badge's measures. Functions over plain state, so a reactive owner can hold it.

export interface WatchState<Tile> {
  /** User ids in the order they were added; the own id stands for the own preview. */
  watching: string[];
  tiles: Record<string, Tile>;
  view: boolean;
  focus: string | null;
  theater: boolean;
  fullscreen: boolean;
}

export function emptyWatchState<Tile>(): WatchState<Tile> {
  return { watching: [], tiles: {}, view: false, focus: null, theater: false, fullscreen: false };
}

/** Appends the stream when missing, opens the view and focuses it. */
export function addWatched<Tile>(state: WatchState<Tile>, id: string): void {
  if (!state.watching.includes(id)) state.watching.push(id);
  state.view = true;
  state.focus = id;
}

/**
 * Drops the stream and its tile. A removed focus passes to the only stream left, or to none; the
 * view closes with the last stream. Answers whether it was watched.
 */
export function removeWatched<Tile>(state: WatchState<Tile>, id: string): boolean {
  const index = state.watching.indexOf(id);
  if (index < 0) return false;
  state.watching.splice(index, 1);
  delete state.tiles[id];
  if (state.focus === id) state.focus = state.watching.length === 1 ? state.watching[0] : null;
  if (state.watching.length === 0) closeView(state);
  return true;
}

export function closeView<Tile>(state: WatchState<Tile>): void {
  state.view = false;
  setTheater(state, false);
}

export function setTheater<Tile>(state: WatchState<Tile>, on: boolean): void {
  state.theater = on;
  if (!on) state.fullscreen = false;
}

export function setFullscreen<Tile>(state: WatchState<Tile>, on: boolean): void {
  state.fullscreen = on;
  if (on) state.theater = true;
}

/** What the view's keys do: F11 toggles full screen, Escape leaves theater and full screen. */
export function viewKey<Tile>(state: WatchState<Tile>, key: string): boolean {
  if (key === 'F11') {
    setFullscreen(state, !state.fullscreen);
    return true;
  }
  if (key === 'Escape' && (state.theater || state.fullscreen)) {
    setTheater(state, false);
    return true;
  }
  return false;
}

/** The watched remote streams, as the voice state sends them. */
export function watchingRemote(watching: readonly string[], ownId: string | null): string[] {
  return watching.filter((id) => id !== ownId);
}

/** The focused stream when it is watched; else the only one; else none (the grid). */
export function shownStream<Tile>(state: Pick<WatchState<Tile>, 'watching' | 'focus'>): string | null {
  if (state.focus !== null && state.watching.includes(state.focus)) return state.focus;
  return state.watching.length === 1 ? state.watching[0] : null;
}

export function gridColumns(count: number): number {
  return Math.max(1, Math.ceil(Math.sqrt(count)));
}

/** The view's title: the own preview, another user's stream, or the count in the grid. */
export function viewTitle(shown: string | null, ownId: string | null, count: number): { key: string; params?: Record<string, string | number> } {
  if (shown === null) return { key: 'stream.count', params: { count } };
  if (shown === ownId) return { key: 'stream.preview' };
  return { key: 'stream.of' };
}

export const VOLUME_MAX = 200;
export const VOLUME_DEFAULT = 100;

export function streamVolume(volumes: Readonly<Record<string, number>>, id: string): number {
  return volumes[id] ?? VOLUME_DEFAULT;
}

/** Rounds and clamps to 0..200 and stores it; 100 is the default and is not stored. */
export function setStreamVolume(volumes: Record<string, number>, id: string, value: number): number {
  const volume = Number.isFinite(value) ? Math.min(VOLUME_MAX, Math.max(0, Math.round(value))) : VOLUME_DEFAULT;
  if (volume === VOLUME_DEFAULT) delete volumes[id];
  else volumes[id] = volume;
  return volume;
}

/** The mute button: to 0, and back to the last volume above 0 (100 when none). */
export function toggledVolume(current: number, lastAudible: number | null): number {
  if (current > 0) return 0;
  return lastAudible && lastAudible > 0 ? lastAudible : VOLUME_DEFAULT;
}

export const RETURN_WAIT_MS = 15000;
export const RETURN_CHECK_MS = 1000;
export const RETURN_MISSES = 3;

export interface ReturnWait {
  deadline: number;
  misses: number;
}

export function startReturnWait(now: number): ReturnWait {
  return { deadline: now + RETURN_WAIT_MS, misses: 0 };
}

/**
 * One check of a dropped-out sharer: "back" once a tile is there, "gone" after three checks in a
 * row that do not find them streaming in the current voice channel or past the deadline.
 */
export function checkReturn(wait: ReturnWait, now: number, tileBack: boolean, streamingHere: boolean): 'back' | 'gone' | 'waiting' {
  if (tileBack) return 'back';
  wait.misses = streamingHere ? 0 : wait.misses + 1;
  return wait.misses >= RETURN_MISSES || now > wait.deadline ? 'gone' : 'waiting';
}

export function qualityLabel(report: { height: number; fps: number }): string {
  return `${report.height}p${report.fps}`;
}

export function isLargeTile(displayHeight: number, devicePixelRatio: number): boolean {
  return displayHeight * devicePixelRatio > 400;
}

/** Rising: a report, a track, a large tile, and the sharer ramping or the picture not yet full. */
export function isRising(report: { height: number; ramp: boolean } | null, hasTrack: boolean, large: boolean, decodedHeight: number): boolean {
  if (!report || !hasTrack || !large) return false;
  return report.ramp || decodedHeight < 0.9 * report.height;
}

/** The users in the same channel, other than me, whose voice state says they watch me. */
export function viewersOf(states: Iterable<{ userId: string; channelId: string; watching?: unknown }>, me: string, channelId: string): string[] {
  const viewers: string[] = [];
  for (const state of states) {
    if (state.userId === me || state.channelId !== channelId) continue;
    if (Array.isArray(state.watching) && state.watching.includes(me)) viewers.push(state.userId);
  }
  return viewers;
}

/** The publications that make up a stream: its picture and its sound. */
export function isStreamSource(source: string): boolean {
  return source === 'screen_share' || source === 'screen_share_audio';
}

/** A viewer's gain for a stream's sound: its stream volume times the output volume, 0 deafened. */
export function streamAudioGain(streamVolumePercent: number, outputVolumePercent: number, deafened: boolean): number {
  return deafened ? 0 : (streamVolumePercent / 100) * (outputVolumePercent / 100);
}
