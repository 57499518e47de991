// Which codec a screen share is sent with. H264 by default (hardware encoders are common for it),
// VP8 when the user asks for it or when the engine cannot encode H264 (then silently). The codec
// filter keeps the constrained-baseline H264 entries ("profile-level-id=42e0…") out of every video
// transceiver's preferences, so both ends settle on one of the other H264 profiles or on VP8.

export type StreamCodecSetting = 'auto' | 'h264' | 'vp8';

type Codec = Pick<RTCRtpCodec, 'mimeType'> & { sdpFmtpLine?: string };

const INSTALLED = '__qmH264';

/** True for the codecs the filter removes. */
export function isFilteredCodec(codec: Codec): boolean {
  return codec.mimeType.toLowerCase() === 'video/h264' && (codec.sdpFmtpLine ?? '').toLowerCase().includes('profile-level-id=42e0');
}

export function filterCodecs<T extends Codec>(codecs: readonly T[]): T[] {
  return codecs.filter((codec) => !isFilteredCodec(codec));
}

/** The codec of the publication, given the setting and what the engine can send. */
export function chooseCodec(setting: StreamCodecSetting, sendable: readonly Codec[] | null | undefined): 'vp8' | 'h264' {
  if (setting === 'vp8') return 'vp8';
  const h264 = filterCodecs(sendable ?? []).some((codec) => codec.mimeType.toLowerCase() === 'video/h264');
  return h264 ? 'h264' : 'vp8';
}

export function sendableVideoCodecs(): RTCRtpCodec[] {
  try {
    return RTCRtpSender.getCapabilities?.('video')?.codecs ?? [];
  } catch {
    return [];
  }
}

/** Installs the filter on the peer-connection prototype; the flag keeps it to once. */
export function installCodecFilter(): void {
  if (typeof RTCPeerConnection === 'undefined') return;
  const proto = RTCPeerConnection.prototype as RTCPeerConnection & { [INSTALLED]?: true };
  if (proto[INSTALLED]) return;
  Object.defineProperty(proto, INSTALLED, { value: true });
  const original = proto.addTransceiver;
  proto.addTransceiver = function (this: RTCPeerConnection, trackOrKind: MediaStreamTrack | string, init?: RTCRtpTransceiverInit) {
    const transceiver = original.call(this, trackOrKind, init);
    const kind = typeof trackOrKind === 'string' ? trackOrKind : trackOrKind.kind;
    if (kind === 'video') {
      try {
        transceiver.setCodecPreferences(filterCodecs(sendableVideoCodecs()));
      } catch {
        // An engine without codec preferences keeps its own order.
      }
    }
    return transceiver;
  } as typeof proto.addTransceiver;
}
