import { describe, expect, it } from 'vitest';
import { DEFAULT_STREAM } from '../core/settings-check';
import { captureDisplay, displayMediaOptions } from './share-capture';

function track(kind: string) {
  return { kind, contentHint: '', stopped: false, stop() { this.stopped = true; } };
}

function media(result: () => unknown) {
  return {
    getDisplayMedia: async () => {
      const value = result();
      if (value instanceof Error) throw value;
      const tracks = value as ReturnType<typeof track>[];
      return { getVideoTracks: () => tracks.filter((t) => t.kind === 'video'), getAudioTracks: () => tracks.filter((t) => t.kind === 'audio') } as unknown as MediaStream;
    },
  };
}

const named = (name: string) => Object.assign(new Error(name), { name });

describe('share capture', () => {
  it('asks for video only at the preset, the preferred surface, never the page itself', () => {
    expect(displayMediaOptions({ ...DEFAULT_STREAM, surface: 'monitor', resolution: '720', fps: 60 })).toEqual({
      video: { frameRate: { ideal: 60, max: 60 }, width: { max: 1280 }, height: { max: 720 }, displaySurface: 'monitor' },
      audio: false,
      selfBrowserSurface: 'exclude',
      surfaceSwitching: 'exclude',
    });
  });

  it.each([
    ['NotAllowedError', { cancelled: true }],
    ['AbortError', { cancelled: true }],
  ])('the picker closed with %s is a silent cancel', async (name, result) => {
    expect(await captureDisplay(DEFAULT_STREAM, media(() => named(name)))).toEqual(result);
  });

  it('another failure is passed on for the notice', async () => {
    const error = named('NotReadableError');
    expect(await captureDisplay(DEFAULT_STREAM, media(() => error))).toEqual({ failed: error });
  });

  it('takes the first video track with the content hint and stops any sound track', async () => {
    const video = track('video');
    const audio = track('audio');
    const result = await captureDisplay({ ...DEFAULT_STREAM, fps: 60 }, media(() => [audio, video, track('video')]));
    expect(result).toEqual({ track: video });
    expect([video.contentHint, audio.stopped]).toEqual(['motion', true]);
    expect(await captureDisplay(DEFAULT_STREAM, media(() => []))).toEqual({ cancelled: true });
  });
});
