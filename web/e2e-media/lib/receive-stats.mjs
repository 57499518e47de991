// What the program's engine says of the audio it receives, read from outside through the DevTools
// protocol: every live RTCPeerConnection of the page is found by its prototype (nothing in the
// program keeps a list for tests), and the inbound audio records of their statistics are summed.

// Runs in the page with `this` = the array of peer connections.
const SUM = `async function () {
  const sum = { concealedSamples: 0, totalSamplesReceived: 0, packetsReceived: 0, packetsLost: 0, nackCount: 0,
    fecPacketsReceived: 0, retransmittedPacketsReceived: 0, jitterBufferDelay: 0, jitterBufferTargetDelay: 0,
    jitterBufferMinimumDelay: 0, jitterBufferEmittedCount: 0, tracks: 0, codecs: [], rtcpFb: [] };
  for (const pc of this) {
    if (pc.connectionState === 'closed') continue;
    const report = await pc.getStats();
    for (const s of report.values()) {
      if (s.type !== 'inbound-rtp' || s.kind !== 'audio') continue;
      sum.tracks++;
      for (const key of Object.keys(sum)) if (typeof sum[key] === 'number' && typeof s[key] === 'number') sum[key] += s[key];
      const codec = s.codecId && report.get(s.codecId);
      if (codec) sum.codecs.push(codec.mimeType + ' ' + (codec.sdpFmtpLine ?? ''));
    }
    const sdp = pc.currentLocalDescription?.sdp ?? '';
    if (pc.currentRemoteDescription?.type === 'offer') sum.rtcpFb.push(...sdp.split('\\r\\n').filter((l) => /^a=rtcp-fb:\\d+ nack$/.test(l) || /^a=fmtp:.*useinbandfec/.test(l)));
  }
  return sum;
}`;

/** The summed inbound audio statistics of the page's peer connections. */
export async function receivedAudio(page) {
  const proto = await page.send('Runtime.evaluate', { expression: 'RTCPeerConnection.prototype' });
  const { objects } = await page.send('Runtime.queryObjects', { prototypeObjectId: proto.result.objectId });
  try {
    const answer = await page.send('Runtime.callFunctionOn', { objectId: objects.objectId, functionDeclaration: SUM, awaitPromise: true, returnByValue: true });
    if (answer.exceptionDetails) throw new Error(`page threw: ${answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text}`);
    return answer.result.value;
  } finally {
    await page.send('Runtime.releaseObject', { objectId: objects.objectId }).catch(() => {});
    await page.send('Runtime.releaseObject', { objectId: proto.result.objectId }).catch(() => {});
  }
}

/** The share of concealed samples between two readings. */
export const concealedShare = (before, after) => {
  const total = after.totalSamplesReceived - before.totalSamplesReceived;
  return total > 0 ? (after.concealedSamples - before.concealedSamples) / total : null;
};
