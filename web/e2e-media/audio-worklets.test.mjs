// The page's audio worklets in Chromium, from the built page: the microphone gate rendered once
// offline, the RNNoise node loading its assets and taking the noise out of white noise, and the
// stream-audio worklet playing byte-channel frames into a stereo track.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { mediaTests } from './lib/setup.mjs';

const { openHarness } = await mediaTests({ voice: false });
const { tab } = await openHarness(null, { ready: () => window.voiceCheck !== undefined && window.streamAudioCheck !== undefined });

describe('audio worklets in Chromium', () => {
  it('the gate passes a word, holds 0.3 s after it and is closed 60 ms later', { timeout: 240_000 }, async () => {
    // 10 ms slots: the word ends at 0.5 s; what follows is 40 dB lower, under the threshold.
    const rms = await tab.evaluate(() => window.voiceCheck.renderGate({ mode: 'vad', auto: false, threshold: -40 }, 0.5, 1.5));
    assert.ok(rms.slice(1, 50).every((x) => x > 0.2), 'the word passes');
    assert.ok(rms.slice(52, 78).every((x) => x > 0.001), 'the gate holds after the word');
    assert.ok(rms.slice(95, 150).every((x) => x === 0), 'then it is closed');
    const ptt = await tab.evaluate(() => window.voiceCheck.renderGate({ mode: 'ptt' }, 0.5, 1));
    assert.ok(ptt.every((x) => x === 0), 'push-to-talk without the key sends silence');
  });

  it('RNNoise loads from the built page and attenuates background noise by more than 10 dB', { timeout: 240_000 }, async () => {
    // White noise at about −31 dBFS, a loud room's background.
    const { input, output } = await tab.evaluate(() => window.voiceCheck.rnnoiseOnNoise(0.05, 2));
    const db = 20 * Math.log10(output / input);
    assert.ok(db < -10, `white noise through RNNoise: ${db.toFixed(1)} dB`);
  });

  it('stream audio plays byte-channel frames as a stereo track, each channel its own tone', { timeout: 240_000 }, async () => {
    const heard = await tab.evaluate(() => window.streamAudioCheck.playTones(440, 1000, 2));
    const bin = 48000 / 8192;
    assert.ok(Math.abs(heard.leftHz - 440) < 2 * bin, `left: ${heard.leftHz} Hz`);
    assert.ok(Math.abs(heard.rightHz - 1000) < 2 * bin, `right: ${heard.rightHz} Hz`);
    // Amplitudes 0.5 and 0.25: a sine's RMS is amplitude / √2.
    assert.ok(Math.abs(heard.leftRms - 0.354) < 0.05, `left RMS ${heard.leftRms}`);
    assert.ok(Math.abs(heard.rightRms - 0.177) < 0.03, `right RMS ${heard.rightRms}`);
    assert.deepEqual(heard.calls, [
      { name: 'stream_audio_start', args: { source: { kind: 'screen' }, channel: { __qmChannel: 1 } } },
      { name: 'stream_audio_stop', args: {} },
    ]);
    assert.ok(heard.reports >= 1 && Math.abs(heard.peak - 0.5) < 0.01, `${heard.reports} reports, peak ${heard.peak}`);
    assert.equal(heard.closed, true);
    assert.equal(heard.ended, 'ended');
  });
});
