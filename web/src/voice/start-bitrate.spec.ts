import { afterEach, describe, expect, it } from 'vitest';
import { rewriteAnswers, rewriteStartBitrate } from './start-bitrate';

// A publisher's answer cut down to what the rewrite looks at: an audio section with Opus (whose
// fmtp line must stay as it is), a video section with VP8 (an old start bitrate before another
// parameter), H264 without a format line, RTX (not a codec to touch) and AV1 in lower case.
const ANSWER = [
  'v=0',
  'o=- 1 2 IN IP4 127.0.0.1',
  's=-',
  't=0 0',
  'm=audio 9 UDP/TLS/RTP/SAVPF 111',
  'a=rtpmap:111 opus/48000/2',
  'a=fmtp:111 minptime=10;useinbandfec=1',
  'm=video 9 UDP/TLS/RTP/SAVPF 96 97 102 45',
  'a=mid:1',
  'a=rtpmap:96 VP8/90000',
  'a=fmtp:96 x-google-start-bitrate=100;x-google-max-bitrate=9000',
  'a=rtpmap:97 rtx/90000',
  'a=fmtp:97 apt=96',
  'a=rtpmap:102 H264/90000',
  'a=rtcp-fb:102 nack',
  'a=rtpmap:45 av1/90000',
  'a=fmtp:45 ',
  '',
];

const video = (sdp: string, separator: string) => sdp.split(separator).slice(sdp.split(separator).findIndex((l) => l.startsWith('m=video')));

describe('start-bitrate rewrite', () => {
  it.each([['\r\n'], ['\n']])('rewrites the video formats and keeps the separator %j and the audio section', (separator) => {
    const out = rewriteStartBitrate(ANSWER.join(separator), 4860);
    const lines = out.split(separator);
    expect(lines.slice(0, 7)).toEqual(ANSWER.slice(0, 7));
    expect(video(out, separator)).toEqual([
      'm=video 9 UDP/TLS/RTP/SAVPF 96 97 102 45',
      'a=mid:1',
      'a=rtpmap:96 VP8/90000',
      'a=fmtp:96 x-google-max-bitrate=9000;x-google-start-bitrate=4860',
      'a=rtpmap:97 rtx/90000',
      'a=fmtp:97 apt=96',
      'a=rtpmap:102 H264/90000',
      'a=fmtp:102 x-google-start-bitrate=4860',
      'a=rtcp-fb:102 nack',
      'a=rtpmap:45 av1/90000',
      'a=fmtp:45 x-google-start-bitrate=4860',
      '',
    ]);
    expect(out.endsWith(separator)).toBe(true);
    if (separator === '\r\n') expect(out.replace(/\r\n/g, '')).not.toContain('\n');
  });

  it('rewriting twice leaves one start bitrate, the newer one', () => {
    const twice = rewriteStartBitrate(rewriteStartBitrate(ANSWER.join('\r\n'), 4860), 4859);
    expect(twice.match(/x-google-start-bitrate=/g)).toHaveLength(3);
    expect(twice).toContain('a=fmtp:96 x-google-max-bitrate=9000;x-google-start-bitrate=4859\r\n');
  });

  it('leaves a description without video as it is', () => {
    const audioOnly = ANSWER.slice(0, 7).join('\r\n') + '\r\n';
    expect(rewriteStartBitrate(audioOnly, 4860)).toBe(audioOnly);
  });
});

describe('answer rewriting on a connection', () => {
  const applied: RTCSessionDescriptionInit[] = [];
  class FakeConnection {
    async setRemoteDescription(description: RTCSessionDescriptionInit) {
      applied.push(description);
    }
  }
  const global = globalThis as unknown as { RTCPeerConnection?: unknown };
  global.RTCPeerConnection = FakeConnection;

  afterEach(() => void (applied.length = 0));

  it('rewrites answers of the handed connections while a hint is set, nothing else', async () => {
    const publisher = new FakeConnection() as unknown as RTCPeerConnection;
    const subscriber = new FakeConnection() as unknown as RTCPeerConnection;
    let hint: number | null = 4860;
    rewriteAnswers(publisher, () => hint);
    rewriteAnswers(publisher, () => 1);
    const answer = { type: 'answer' as const, sdp: ANSWER.join('\r\n') };
    await publisher.setRemoteDescription(answer);
    await publisher.setRemoteDescription({ type: 'offer', sdp: answer.sdp });
    await subscriber.setRemoteDescription(answer);
    hint = null;
    await publisher.setRemoteDescription(answer);
    expect(applied.map((d) => d.sdp!.includes('start-bitrate=4860'))).toEqual([true, false, false, false]);
  });
});
