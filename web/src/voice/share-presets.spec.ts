import { describe, expect, it } from 'vitest';
import {
  captureConstraints,
  contentHint,
  degradationPreference,
  lowLayerScale,
  mainBitrate,
  publishHint,
  rewriteEncodings,
  startBitrateHint,
  uploadLabel,
} from './share-presets';
import { videoPublishOptions } from './share-publish';
import { DEFAULT_STREAM } from '../core/settings-check';

describe('stream presets', () => {
  // Resolution, fps → main bitrate, the first and the second publish's hint.
  it.each([
    ['720', 15, 1_500_000, 1710, 1709],
    ['720', 60, 4_000_000, 3960, 3959],
    ['1080', 30, 5_000_000, 4860, 4859],
    ['1080', 60, 8_000_000, 5000, 4999],
    ['1440', 60, 12_000_000, 5000, 4999],
    ['source', 15, 6_000_000, 5000, 4999],
  ] as const)('%sp at %i fps: %i b/s, hints %i then %i', (resolution, fps, bitrate, first, second) => {
    expect(mainBitrate(resolution, fps)).toBe(bitrate);
    expect([publishHint(resolution, fps, 0), publishHint(resolution, fps, 1), publishHint(resolution, fps, 2)]).toEqual([first, second, first]);
    expect(startBitrateHint(resolution, fps)).toBe(first);
  });

  // Content, fps → hint, degradation preference.
  it.each([
    ['auto', 60, 'motion', 'maintain-framerate'],
    ['auto', 30, 'detail', 'maintain-resolution'],
    ['motion', 15, 'motion', 'maintain-framerate'],
    ['detail', 60, 'detail', 'maintain-resolution'],
  ] as const)('%s content at %i fps is %s and %s', (content, fps, hint, preference) => {
    expect(contentHint(content, fps)).toBe(hint);
    expect(degradationPreference(contentHint(content, fps))).toBe(preference);
  });

  it.each([
    ['1080', 30, { frameRate: { ideal: 30, max: 30 }, width: { max: 1920 }, height: { max: 1080 } }],
    ['720', 60, { frameRate: { ideal: 60, max: 60 }, width: { max: 1280 }, height: { max: 720 } }],
    ['source', 15, { frameRate: { ideal: 15, max: 15 } }],
  ] as const)('captures %sp at %i fps as %j', (resolution, fps, constraints) => {
    expect(captureConstraints({ resolution, fps })).toEqual(constraints);
  });

  it.each([
    ['en', '1440', 30, '8 Mbit/s'],
    ['en', '720', 15, '1.5 Mbit/s'],
    ['de', '720', 15, '1,5 Mbit/s'],
  ] as const)('the upload label in %s for %sp%i is %s', (locale, resolution, fps, label) => {
    expect(uploadLabel(resolution, fps, locale)).toBe(label);
  });

  // Track size → scale of the "q" layer.
  it.each([
    [1920, 1080, 3],
    [1080, 1920, 3],
    [2560, 1440, 4],
    [640, 360, 1],
    [320, 200, 1],
    [undefined, undefined, 1],
  ])('a %sx%s track scales the low layer by %s', (width, height, scale) => {
    expect(lowLayerScale(width, height)).toBe(scale);
  });

  it('rewrites the main and the low encoding for new settings', () => {
    const encodings = rewriteEncodings([{ rid: 'q', active: true }, { rid: 'f', active: true }], { resolution: '1440', fps: 60 }, { width: 2560, height: 1440 });
    expect(encodings).toEqual([
      { rid: 'q', active: true, scaleResolutionDownBy: 4, maxBitrate: 400_000, maxFramerate: 15 },
      { rid: 'f', active: true, maxBitrate: 12_000_000, maxFramerate: 60 },
    ]);
    expect(rewriteEncodings([{ rid: 'q' }], { resolution: '720', fps: 15 }, {})[0].maxFramerate).toBe(15);
  });

  it('publishes 1080p30 with 5 Mbit/s on top of one 640×360 layer at 400 kbit/s and 15 fps', () => {
    const options = videoPublishOptions({ ...DEFAULT_STREAM }, 'h264');
    expect(options).toMatchObject({
      source: 'screen_share',
      name: 'screen',
      videoCodec: 'h264',
      backupCodec: false,
      simulcast: true,
      screenShareEncoding: { maxBitrate: 5_000_000, maxFramerate: 30, priority: 'high' },
      degradationPreference: 'maintain-resolution',
    });
    expect(options.screenShareSimulcastLayers?.map((p) => [p.width, p.height, p.encoding.maxBitrate, p.encoding.maxFramerate])).toEqual([[640, 360, 400_000, 15]]);
  });
});
