// The program on the rendering path its start-up chose (on a machine without a GPU: the software
// paths of Qt Quick and Chromium, with no GL driver in the program's own process). Media works on
// it all the same: camera and microphone in a video element and a negotiated peer connection with
// encoded streams, Web Audio and an audio element, and screen capture.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { processTree } from './lib/process-tree.mjs';
import { startWithPage } from './lib/program.mjs';

const PROFILE = 'media-check';
// Fake devices, but no fake permission prompt: the shell's own permission decisions count.
const FLAGS = [
  '--use-fake-device-for-media-stream',
  // No mDNS names for host candidates, whose announcements would leave the machine.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
].join(' ');

describe('media on the chosen rendering path', () => {
  let program;
  let page;

  before(async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], env: { QTWEBENGINE_CHROMIUM_FLAGS: FLAGS } }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  const evaluate = async (expression) => {
    // Screen capture wants a user gesture, as a click in the page would give.
    const answer = await page.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
    return answer.result.value;
  };

  test('one log line names the path, and the software path keeps the GL driver out of the program', () => {
    const logs = join(program.appdata, 'Quillmarch', PROFILE, 'logs');
    const text = readdirSync(logs).map((file) => readFileSync(join(logs, file), 'utf8')).join('');
    const lines = text.split('\n').filter((line) => line.includes('render path: '));
    assert.equal(lines.length, 1, text);
    assert.match(lines[0], /\[info\] render path: (software|GPU) \((GL renderer ".+"|no usable GL: .+); probe \d+ ms\)$/);
    if (!lines[0].includes('render path: software')) return;
    const maps = readFileSync(`/proc/${program.child.pid}/maps`, 'utf8');
    assert.doesNotMatch(maps, /_dri\.so|libLLVM/);
    // The page's renderer composites scrollers even with LCD text: without it every scrolled frame
    // is painted again, which on this path costs twice the CPU.
    const renderers = processTree(program.child.pid)
      .map((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/))
      .filter((args) => args.includes('--type=renderer'));
    assert.ok(renderers.length > 0);
    for (const args of renderers) assert.ok(args.includes('--enable-prefer-compositing-to-lcd-text'), args.join(' '));
  });

  // Media over a peer connection runs only in a loopback-only network namespace (web/e2e-media):
  // the negotiation and the local half of the pipeline are checked here.
  test('camera and microphone play in a video element and negotiate a peer connection', async () => {
    const result = await evaluate(`(async () => {
      const local = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 320, height: 240 } });
      const video = document.createElement('video');
      video.muted = true;
      video.srcObject = local;
      document.body.append(video);
      await video.play();
      const frames = await new Promise((done) => {
        let count = 0;
        const next = () => (++count >= 5 ? done(count) : video.requestVideoFrameCallback(next));
        video.requestVideoFrameCallback(next);
        setTimeout(() => done(count), 10000);
      });
      const a = new RTCPeerConnection({ encodedInsertableStreams: true });
      const b = new RTCPeerConnection({ encodedInsertableStreams: true });
      const senders = local.getTracks().map((track) => a.addTrack(track, local));
      const kinds = new Promise((done) => {
        const seen = [];
        b.ontrack = (event) => seen.push(event.track.kind) === 2 && done(seen.sort());
      });
      await a.setLocalDescription();
      await b.setRemoteDescription(a.localDescription);
      await b.setLocalDescription();
      await a.setRemoteDescription(b.localDescription);
      const answer = {
        width: video.videoWidth,
        frames,
        tracks: await kinds,
        encoded: senders.every((s) => typeof s.createEncodedStreams === 'function' && s.createEncodedStreams().readable instanceof ReadableStream),
        codecs: RTCRtpSender.getCapabilities('video').codecs.map((c) => c.mimeType).filter((m) => /VP8|VP9|H264|AV1/.test(m)),
        signaling: [a.signalingState, b.signalingState],
      };
      video.remove();
      a.close();
      b.close();
      local.getTracks().forEach((t) => t.stop());
      return answer;
    })()`);
    assert.equal(result.width, 320);
    assert.ok(result.frames >= 5, JSON.stringify(result));
    assert.deepEqual(result.tracks, ['audio', 'video']);
    assert.equal(result.encoded, true);
    assert.ok(result.codecs.includes('video/VP8'), JSON.stringify(result.codecs));
    assert.deepEqual(result.signaling, ['stable', 'stable']);
  });

  test('Web Audio runs and an audio element plays a sound', async () => {
    const result = await evaluate(`(async () => {
      // One second of a 440 Hz tone as a WAV file, 16-bit mono at 8 kHz.
      const rate = 8000;
      const wav = new DataView(new ArrayBuffer(44 + rate * 2));
      const text = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF'); wav.setUint32(4, 36 + rate * 2, true); text(8, 'WAVEfmt ');
      wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
      wav.setUint32(24, rate, true); wav.setUint32(28, rate * 2, true); wav.setUint16(32, 2, true); wav.setUint16(34, 16, true);
      text(36, 'data'); wav.setUint32(40, rate * 2, true);
      for (let i = 0; i < rate; i++) wav.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
      const audio = new Audio(URL.createObjectURL(new Blob([wav.buffer], { type: 'audio/wav' })));
      const context = new AudioContext();
      const tone = context.createOscillator();
      tone.connect(context.destination);
      tone.start();
      const started = context.currentTime;
      await audio.play();
      // The sound server's stream takes a moment to start; then both clocks run.
      for (let i = 0; i < 100 && (context.currentTime - started < 0.5 || audio.currentTime < 0.5); i++)
        await new Promise((done) => setTimeout(done, 50));
      const answer = { state: context.state, rendered: context.currentTime - started, time: audio.currentTime, duration: audio.duration };
      audio.pause();
      await context.close();
      return answer;
    })()`);
    assert.equal(result.state, 'running');
    assert.ok(result.rendered >= 0.5, JSON.stringify(result));
    assert.ok(Math.abs(result.duration - 1) < 0.01 && result.time >= 0.5, JSON.stringify(result));
  });

  test('the shell refuses the page notifications, location and clipboard reads', async () => {
    const result = await evaluate(`(async () => {
      const within = (promise) => Promise.race([promise, new Promise((done) => setTimeout(() => done('unanswered'), 5000))]);
      const state = (name) => navigator.permissions.query({ name }).then((s) => s.state);
      return {
        notification: await within(Notification.requestPermission()),
        location: await within(new Promise((done) => navigator.geolocation.getCurrentPosition(() => done('granted'), (e) => done(e.code)))),
        read: await within(navigator.clipboard.readText().then(() => 'read', (e) => e.name)),
        states: [await state('notifications'), await state('geolocation'), await state('clipboard-read')],
      };
    })()`);
    assert.deepEqual(result, { notification: 'denied', location: 1, read: 'NotAllowedError', states: ['denied', 'denied', 'denied'] });
  });

  test('screen capture gives frames of the screen', async () => {
    const result = await evaluate(`(async () => {
      const screen = await navigator.mediaDevices.getDisplayMedia({ video: true });
      const video = document.createElement('video');
      video.muted = true;
      video.srcObject = screen;
      document.body.append(video);
      await video.play();
      await new Promise((done) => { video.requestVideoFrameCallback(() => done()); setTimeout(done, 10000); });
      const answer = { width: video.videoWidth, height: video.videoHeight, live: screen.getVideoTracks()[0].readyState };
      screen.getTracks().forEach((t) => t.stop());
      video.remove();
      return answer;
    })()`);
    assert.equal(result.live, 'live');
    assert.ok(result.width > 0 && result.height > 0, JSON.stringify(result));
  });
});
