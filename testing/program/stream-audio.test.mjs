// The real program under scripts/with-services: a tone that another process plays is captured
// natively and reaches the page over the byte channel as 3848-byte stream-audio frames; a stop
// ends the frames; the program's own window is refused as a sound source.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { startWithPage } from './lib/program.mjs';
import { TONE_RATE as RATE, playTone } from './lib/tone.mjs';

// A tone no other check plays, so another test's sound can neither cancel nor fake it.
const TONE = 733;
// The longest wait for the first frame: well past the sound server's mixing ahead, on a busy machine.
const FIRST_FRAME_WAIT = 10000;

describe('stream audio into the page', () => {
  let program;
  let page;
  let player;

  before(async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', 'stream-audio-check'] }));
    // The capture begins once the player's stream is there, so it has to take a sound that was
    // already playing.
    player = await playTone(TONE, 30);
  });

  after(async () => {
    player?.stop();
    page?.close();
    await program?.stop();
  });

  test('the system sound arrives as whole frames carrying the tone, and stops with the capture', async () => {
    const seen = await page.evaluate(`(async () => {
      const frames = [];
      const channel = qmShell.channel((bytes) => frames.push(bytes));
      const answer = await qmShell.invoke('stream_audio_start', { source: { kind: 'screen' }, channel });
      // The sound server mixes an output ahead of its playing (about 2 s for a player that asks
      // for no latency of its own) and a monitor carries only what is mixed after it joined: the
      // first frame may come that much later. From there on the frames keep pace.
      const asked = Date.now();
      while (!frames.length && Date.now() - asked < ${FIRST_FRAME_WAIT}) await new Promise((r) => setTimeout(r, 20));
      if (!frames.length) {
        await qmShell.invoke('stream_audio_stop', {});
        return { answer, arrived: false };
      }
      const firstAfter = Date.now() - asked;
      await new Promise((r) => setTimeout(r, 200));
      const from = frames.length;
      await new Promise((r) => setTimeout(r, 1000));
      const taken = frames.slice(from);
      await qmShell.invoke('stream_audio_stop', {});
      await new Promise((r) => setTimeout(r, 300));
      const atStop = frames.length;
      await new Promise((r) => setTimeout(r, 300));
      // The left channel's amplitude at a frequency (Goertzel), over the taken frames.
      const left = [];
      for (const bytes of taken) {
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        for (let i = 8; i + 8 <= bytes.byteLength; i += 8) left.push(view.getFloat32(i, true));
      }
      const amplitude = (hz) => {
        const w = (2 * Math.PI * hz) / ${RATE};
        let re = 0, im = 0;
        left.forEach((x, n) => { re += x * Math.cos(w * n); im -= x * Math.sin(w * n); });
        return (2 * Math.hypot(re, im)) / left.length;
      };
      const stamp = new DataView(taken[0].buffer, taken[0].byteOffset, 8).getFloat64(0, true);
      return { answer, arrived: true, firstAfter, sizes: [...new Set(taken.map((b) => b.byteLength))], count: taken.length,
               tone: amplitude(${TONE}), other: amplitude(${TONE * 1.5}), stampAge: Date.now() - stamp,
               afterStop: frames.length - atStop };
    })()`);
    assert.ok(seen.arrived, `no stream-audio frame reached the page within ${FIRST_FRAME_WAIT} ms of the start, while the tone plays`);
    assert.deepEqual(seen.sizes, [3848]);
    assert.ok(seen.count >= 80 && seen.count <= 120, `${seen.count} frames in one second (the first ${seen.firstAfter} ms after the start)`);
    assert.ok(seen.tone > 0.2, `tone amplitude ${seen.tone}`);
    assert.ok(seen.other < 0.02, `amplitude elsewhere ${seen.other}`);
    assert.ok(seen.stampAge >= 0 && seen.stampAge < 10000, `capture time ${seen.stampAge} ms ago`);
    assert.equal(typeof seen.answer.pid, 'number');
    assert.equal(seen.afterStop, 0);
  });

  test('the program\u2019s own window is refused as a sound source', async () => {
    const windows = execFileSync('xdotool', ['search', '--pid', String(program.child.pid)], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(windows.length > 0 && windows[0] !== '', 'the program has a window');
    const refusals = await page.evaluate(`Promise.all(${JSON.stringify(windows)}.map((id) =>
      qmShell.invoke('stream_audio_start', { source: { kind: 'window', label: 'window:' + id + ':0' }, channel: qmShell.channel(() => {}) })
        .then(() => 'started', (error) => String(error))))`);
    assert.ok(refusals.includes('own_window'), `answers: ${refusals.join(', ')}`);
    assert.ok(!refusals.includes('started'), `answers: ${refusals.join(', ')}`);
  });
});
