// The encoder's first bandwidth guess: the engine starts a new video sender low and climbs for
// seconds; "x-google-start-bitrate" in the answer's video formats lets it start near the preset.
// One wrapper around setRemoteDescription, installed once, rewrites answers for the connections
// handed to `rewriteAnswers` while their hint is set; nothing reaches into the SDK.

const CODECS = new Set(['H264', 'VP8', 'VP9', 'AV1']);
const PARAMETER = 'x-google-start-bitrate=';
const INSTALLED = '__qmStartBitrate';

/** The description with the hint in every video section's formats; other sections unchanged. */
export function rewriteStartBitrate(sdp: string, hintKbps: number): string {
  const separator = sdp.includes('\r\n') ? '\r\n' : '\n';
  const lines = sdp.split(separator);
  const out: string[] = [];
  let section: string[] = [];
  const flush = () => {
    out.push(...(section[0]?.startsWith('m=video') ? rewriteVideoSection(section, hintKbps) : section));
    section = [];
  };
  for (const line of lines) {
    if (line.startsWith('m=')) flush();
    section.push(line);
  }
  flush();
  return out.join(separator);
}

function rewriteVideoSection(section: string[], hintKbps: number): string[] {
  const types = new Set<string>();
  for (const line of section) {
    const match = /^a=rtpmap:(\d+) ([^/\s]+)/.exec(line);
    if (match && CODECS.has(match[2].toUpperCase())) types.add(match[1]);
  }
  const withFormat = new Set<string>();
  const out = section.map((line) => {
    const match = /^a=fmtp:(\d+)(?: (.*))?$/.exec(line);
    if (!match || !types.has(match[1])) return line;
    withFormat.add(match[1]);
    const kept = (match[2] ?? '').split(';').filter((p) => p.trim() !== '' && !p.trim().startsWith(PARAMETER));
    return `a=fmtp:${match[1]} ${[...kept, PARAMETER + hintKbps].join(';')}`;
  });
  for (let i = out.length - 1; i >= 0; i--) {
    const match = /^a=rtpmap:(\d+) /.exec(out[i]);
    if (match && types.has(match[1]) && !withFormat.has(match[1])) out.splice(i + 1, 0, `a=fmtp:${match[1]} ${PARAMETER}${hintKbps}`);
  }
  return out;
}

const watched = new WeakMap<RTCPeerConnection, () => number | null>();

/** Answers this connection receives are rewritten while `hint` gives a value; once per connection. */
export function rewriteAnswers(connection: RTCPeerConnection, hint: () => number | null): void {
  install();
  if (!watched.has(connection)) watched.set(connection, hint);
}

function install(): void {
  if (typeof RTCPeerConnection === 'undefined') return;
  const proto = RTCPeerConnection.prototype as RTCPeerConnection & { [INSTALLED]?: true };
  if (proto[INSTALLED]) return;
  const original = proto.setRemoteDescription;
  Object.defineProperty(proto, INSTALLED, { value: true });
  proto.setRemoteDescription = function (this: RTCPeerConnection, description?: RTCSessionDescriptionInit, ...rest: unknown[]) {
    const hint = watched.get(this)?.();
    if (hint != null && description?.type === 'answer' && typeof description.sdp === 'string') {
      description = { type: 'answer', sdp: rewriteStartBitrate(description.sdp, hint) };
    }
    return (original as (...args: unknown[]) => Promise<void>).call(this, description, ...rest);
  } as typeof proto.setRemoteDescription;
}
