// The real program and its chat server double in network namespaces of their own, the path between
// them failing (testing/netfault): how soon the program shows that the connection is gone, and how
// soon chat is live again after the machine slept while the network was cut. Each figure is printed;
// bench/netfault-connection.mjs measures them over several rounds with the full two-minute sleep.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { text } from '../../testing/program/lib/ui.mjs';
import { offlineBanner, partitionBanner, startScene, wake } from './lib/connection-scene.mjs';

// Anything past two heartbeat intervals (20 s) is a sleep to the program; the bench sleeps 120 s.
const SLEEP_MS = Number(process.env.QM_NETFAULT_SLEEP_S ?? 30) * 1000;
let scene;

before(async () => {
  scene = await startScene();
});

after(async () => {
  await scene?.stop();
});

describe('a network that goes away', { timeout: 600_000 }, () => {
  it('shows the no-connection banner and "Offline" within 10 s of the system going offline', async () => {
    const { seconds, panel, presenceChanged } = await offlineBanner(scene);
    console.log(`netfault figure: banner ${seconds.toFixed(1)} s after the system went offline`);
    assert.ok(seconds <= 10, `banner after ${seconds} s`);
    assert.equal(panel, text('status.offline'));
    assert.ok(presenceChanged, 'the presence dot changes from online');
  });

  it('shows the no-connection banner within 20 s of a partition', async () => {
    const seconds = await partitionBanner(scene);
    console.log(`netfault figure: banner ${seconds.toFixed(1)} s after the partition began`);
    assert.ok(seconds <= 20, `banner after ${seconds} s`);
  });

  it(`has chat live within 5 s of waking from a ${SLEEP_MS / 1000} s sleep with the network cut`, async () => {
    const { seconds, sleptMessage } = await wake(scene, SLEEP_MS);
    console.log(`netfault figure: chat live ${seconds.toFixed(1)} s after waking from ${SLEEP_MS / 1000} s asleep`);
    assert.ok(sleptMessage, 'the message sent during the sleep is there too');
    assert.ok(seconds <= 5, `chat live after ${seconds} s`);
  });
});
