import { describe, expect, it } from 'vitest';
import { chooseCodec, filterCodecs, installCodecFilter } from './share-codecs';

const VP8 = { mimeType: 'video/VP8' };
const H264_HIGH = { mimeType: 'video/H264', sdpFmtpLine: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c1f' };
const H264_42E0 = { mimeType: 'video/H264', sdpFmtpLine: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f' };
const H264_42E0_UPPER = { mimeType: 'video/h264', sdpFmtpLine: 'PROFILE-LEVEL-ID=42E01F' };
const H264_42001F = { mimeType: 'video/H264', sdpFmtpLine: 'packetization-mode=1;profile-level-id=42001f' };

describe('stream codecs', () => {
  it('the filter drops the 42e0 profiles in any case and keeps the rest in order', () => {
    expect(filterCodecs([VP8, H264_42E0, H264_HIGH, H264_42E0_UPPER, H264_42001F])).toEqual([VP8, H264_HIGH, H264_42001F]);
  });

  // Setting, what the engine can send → the codec published.
  it.each([
    ['auto', [VP8, H264_HIGH], 'h264'],
    ['h264', [VP8, H264_HIGH], 'h264'],
    ['vp8', [VP8, H264_HIGH], 'vp8'],
    ['auto', [VP8], 'vp8'],
    ['h264', [VP8, H264_42E0], 'vp8'],
    ['auto', null, 'vp8'],
  ] as const)('%s with %j sends %s', (setting, codecs, codec) => {
    expect(chooseCodec(setting, codecs)).toBe(codec);
  });

  it('video transceivers get the filtered preferences, audio ones are left alone, once installed', () => {
    const preferences: [string, unknown][] = [];
    const capabilities = [VP8, H264_42E0, H264_HIGH];
    const global = globalThis as unknown as Record<string, unknown>;
    class FakeConnection {
      addTransceiver(trackOrKind: string | { kind: string }) {
        const kind = typeof trackOrKind === 'string' ? trackOrKind : trackOrKind.kind;
        return { setCodecPreferences: (codecs: unknown) => preferences.push([kind, codecs]) };
      }
    }
    global.RTCPeerConnection = FakeConnection;
    global.RTCRtpSender = { getCapabilities: (kind: string) => (kind === 'video' ? { codecs: capabilities } : null) };
    installCodecFilter();
    installCodecFilter();
    const connection = new FakeConnection();
    connection.addTransceiver('video');
    connection.addTransceiver({ kind: 'video' });
    connection.addTransceiver('audio');
    expect(preferences).toEqual([
      ['video', [VP8, H264_HIGH]],
      ['video', [VP8, H264_HIGH]],
    ]);
    expect((FakeConnection.prototype as unknown as { __qmH264?: boolean }).__qmH264).toBe(true);
  });
});
