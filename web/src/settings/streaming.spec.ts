import { describe, expect, it } from 'vitest';
import { formatDateTime } from '../core/strings/format';
import { encoderStatus, uploadEstimate } from './streaming';

describe('streaming pane texts', () => {
  it.each([
    ['1080', 30, 'en', '5.0 Mbit/s'],
    ['720', 30, 'en', '2.5 Mbit/s'],
    ['source', 60, 'en', '15.0 Mbit/s'],
    ['720', 15, 'de', '1,5 Mbit/s'],
  ] as const)('estimates %sp at %s fps in %s as %s', (resolution, fps, locale, want) => {
    expect(uploadEstimate(resolution, fps, locale)).toBe(want);
  });

  it('knows nothing of the encoder before the first stream', () => {
    expect(encoderStatus(null)).toEqual({ state: 'unknown', detail: 'Known after your first stream.' });
  });

  it.each([
    [true, 'on'],
    [false, 'off'],
    [null, 'unknown'],
  ] as const)('reads hardware %s as %s, with the time, codec and implementation', (hw, state) => {
    const at = Date.UTC(2024, 4, 3, 10, 30);
    expect(encoderStatus({ codec: 'h264', impl: 'ExternalEncoder', hw, at })).toEqual({
      state,
      detail: `Last stream: ${formatDateTime(at)} · h264 · ExternalEncoder`,
    });
  });

  it('writes a question mark for an unknown codec', () => {
    expect(encoderStatus({ codec: '', impl: 'libvpx', hw: false, at: 0 }).detail).toMatch(/ · \? · libvpx$/);
  });
});
