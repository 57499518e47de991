// The real program under scripts/with-services (a sound server of its own): a player that asks for
// no latency of its own, as paplay does, leaves the output mixing about 2 s ahead, so its monitor
// hears from it in bursts that far apart. The sound menu sorts by `peak`: every answer must carry
// the level the user hears, not 0 for a burst that has not come yet.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startWithPage } from './lib/program.mjs';
import { playTone } from './lib/tone.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('audio sessions of a player at the default buffer', () => {
  let program;
  let page;
  let player;

  before(async () => {
    ({ program, page } = await startWithPage({ args: ['--profile', 'audio-sessions-check'] }));
    // Half scale: a peak of 0.5.
    player = await playTone(523, 60);
  });

  after(async () => {
    player?.stop();
    page?.close();
    await program?.stop();
  });

  test('every answer reads the steady tone at its level', async () => {
    const readings = [];
    // Gaps that fall at different points of the output's mixing cycle.
    for (const gap of [0, 370, 910, 130, 620, 0, 1450, 260]) {
      await sleep(gap);
      const reading = await page.evaluate(`(async () => {
        const asked = Date.now();
        const list = await qmShell.invoke('audio_sessions', {});
        const entry = list.find((e) => e.pid === ${player.pid});
        return { peak: entry ? entry.peak : 'absent', ms: Date.now() - asked };
      })()`);
      readings.push(reading);
    }
    const peaks = readings.map((r) => r.peak);
    const times = readings.map((r) => r.ms);
    console.log(`peaks ${JSON.stringify(peaks)}, answered after ${JSON.stringify(times)} ms`);
    for (const peak of peaks) assert.ok(typeof peak === 'number' && Math.abs(peak - 0.5) < 0.02, `peaks ${JSON.stringify(peaks)}`);
  });
});
