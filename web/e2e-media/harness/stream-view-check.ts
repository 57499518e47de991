// The viewer's side of a screen share in the harness page: every stream it receives gets a tile (a
// video element) whose size, frames and picture are measured, and its sound is measured apart from
// the microphones. A tile goes as soon as the sharer's video is unpublished or unsubscribed; the
// record keeps when and whether the sharer was still in the room then.
import { RoomEvent, Track, type RemoteParticipant, type RemoteTrack, type RemoteTrackPublication, type Room } from 'livekit-client';
import { meterTone } from './tone-meter';

export interface StreamSeen {
  width: number;
  height: number;
  /** Distinct colours among sampled pixels of the latest picture (at most 64). */
  colours: number;
  frames: number;
  /** Wall-clock times (ms since 1970) of the first frame and of each frame, for the benchmark. */
  firstFrameAt: number | null;
  frameTimes: number[];
  encrypted: boolean;
  removedAt: number | null;
  sharerInRoom: boolean | null;
}

export interface StreamSound {
  peakHz: number;
  peakDb: number;
  encrypted: boolean;
}

const streams: Record<string, StreamSeen> = {};
const sounds: Record<string, StreamSound> = {};
const tiles = new Map<string, { element: HTMLVideoElement; timer: ReturnType<typeof setInterval> }>();
const meters = new Map<string, ReturnType<typeof setInterval>>();

function colours(video: HTMLVideoElement, canvas: HTMLCanvasElement): number {
  if (video.videoWidth === 0) return 0;
  canvas.width = Math.ceil(video.videoWidth / 4);
  canvas.height = Math.ceil(video.videoHeight / 4);
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(video, 0, 0, canvas.width, canvas.height);
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  const seen = new Set<number>();
  for (let i = 0; i < pixels.length && seen.size < 64; i += 4 * 97) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
  return seen.size;
}

function showVideo(track: RemoteTrack, publication: RemoteTrackPublication, identity: string): void {
  removeTile(identity);
  const element = track.attach() as HTMLVideoElement;
  element.muted = true;
  element.dataset.streamTile = identity;
  document.body.append(element);
  const seen: StreamSeen = { width: 0, height: 0, colours: 0, frames: 0, firstFrameAt: null, frameTimes: [], encrypted: publication.isEncrypted, removedAt: null, sharerInRoom: null };
  streams[identity] = seen;
  const frame = () => {
    if (!tiles.has(identity)) return;
    const at = Date.now();
    seen.frames++;
    seen.firstFrameAt ??= at;
    seen.frameTimes.push(at);
    if (seen.frameTimes.length > 4000) seen.frameTimes.shift();
    seen.width = element.videoWidth;
    seen.height = element.videoHeight;
    element.requestVideoFrameCallback(frame);
  };
  element.requestVideoFrameCallback(frame);
  const canvas = document.createElement('canvas');
  const timer = setInterval(() => (seen.colours = colours(element, canvas)), 500);
  tiles.set(identity, { element, timer });
}

function removeTile(identity: string, room?: Room): void {
  const tile = tiles.get(identity);
  if (!tile) return;
  tiles.delete(identity);
  clearInterval(tile.timer);
  tile.element.remove();
  const seen = streams[identity];
  if (seen) {
    seen.removedAt = Date.now();
    seen.sharerInRoom = room ? room.remoteParticipants.has(identity) : null;
  }
}

function measureSound(track: RemoteTrack, publication: RemoteTrackPublication, identity: string, context: AudioContext): void {
  clearInterval(meters.get(identity));
  meters.set(identity, meterTone(track, context, ({ peakHz, peakDb }) => (sounds[identity] = { peakHz, peakDb, encrypted: publication.isEncrypted })));
}

/** Follows the streams of `room`; sounds are measured on `context`. */
export function followStreams(room: Room, context: AudioContext): void {
  room
    .on(RoomEvent.TrackSubscribed, (track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (publication.source === Track.Source.ScreenShare && track.kind === Track.Kind.Video) showVideo(track, publication, participant.identity);
      if (publication.source === Track.Source.ScreenShareAudio) measureSound(track, publication, participant.identity, context);
    })
    .on(RoomEvent.TrackUnsubscribed, (_track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (publication.source === Track.Source.ScreenShare) removeTile(participant.identity, room);
    })
    .on(RoomEvent.TrackUnpublished, (publication: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (publication.source === Track.Source.ScreenShare) removeTile(participant.identity, room);
    });
}

/** Forgets every stream (a leave). */
export function forgetStreams(): void {
  for (const identity of [...tiles.keys()]) removeTile(identity);
  for (const timer of meters.values()) clearInterval(timer);
  meters.clear();
  for (const key of Object.keys(streams)) delete streams[key];
  for (const key of Object.keys(sounds)) delete sounds[key];
}

/**
 * The meter's own delay: a tone made in this page starts at a known time and goes through the same
 * meter; answers the milliseconds until the meter names it (what the benchmark's onsets include).
 */
async function meterDelay(hz: number, context: AudioContext): Promise<number> {
  const oscillator = context.createOscillator();
  oscillator.frequency.value = hz;
  const destination = context.createMediaStreamDestination();
  oscillator.connect(destination);
  const [track] = destination.stream.getAudioTracks();
  const local = { attach: () => document.createElement('audio'), mediaStreamTrack: track } as unknown as RemoteTrack;
  return new Promise((done) => {
    let started = 0;
    const timer = meterTone(local, context, ({ peakHz }) => {
      if (started === 0 || Math.abs(peakHz - hz) > 12) return;
      clearInterval(timer);
      oscillator.stop();
      done(performance.now() - started);
    });
    setTimeout(() => {
      started = performance.now();
      oscillator.start();
    }, 500);
  });
}

declare global {
  interface Window {
    streamCheck: { meterDelay: (hz: number) => Promise<number>; streams: () => Record<string, StreamSeen>; sounds: () => Record<string, StreamSound>; tiles: () => string[] };
  }
}

window.streamCheck = {
  meterDelay: (hz) => meterDelay(hz, new AudioContext()),
  streams: () => structuredClone(streams),
  sounds: () => structuredClone(sounds),
  tiles: () => [...document.querySelectorAll<HTMLElement>('video[data-stream-tile]')].map((v) => v.dataset.streamTile ?? ''),
};
