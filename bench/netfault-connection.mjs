// How the program lives through a laptop's network, over several rounds in one run:
//   scripts/in-netns scripts/with-services node bench/netfault-connection.mjs [--runs 5] [--sleep 120]
// (after make build, as root). The program and its chat server double on the two sides of the
// fault harness's path (testing/netfault): seconds until the no-connection banner after the system
// went offline (target 10) and after a partition began (target 20), and until another member's
// message shows after waking from a sleep of --sleep seconds with the network cut (target 5).
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { offlineBanner, partitionBanner, startScene, wake } from '../web/e2e-netfault/lib/connection-scene.mjs';
import { figure } from './lib/load.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.QM_BINARY ??= join(root, 'build/native/quillmarch');
const { values: opts } = parseArgs({ options: { runs: { type: 'string', default: '5' }, sleep: { type: 'string', default: '120' } } });
const RUNS = Number(opts.runs);
const SLEEP_MS = Number(opts.sleep) * 1000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const list = (values) => values.map((v) => v.toFixed(1)).join(', ');

const scene = await startScene('netfault-bench');
try {
  const figures = { offline: [], partition: [], wake: [] };
  for (let round = 0; round < RUNS; round++) {
    figures.offline.push((await offlineBanner(scene)).seconds);
    figures.partition.push(await partitionBanner(scene));
    const woke = await wake(scene, SLEEP_MS, round);
    figures.wake.push(woke.seconds);
    figure(`round ${round + 1}: banner offline ${figures.offline.at(-1).toFixed(1)} s, in a partition ${figures.partition.at(-1).toFixed(1)} s, chat live ${figures.wake.at(-1).toFixed(1)} s after ${SLEEP_MS / 1000} s asleep (banner after waking: ${woke.banners.map(({ at, banner }) => `${banner} at ${at.toFixed(1)} s`).join(', ')})`);
  }
  figure(`banner after the system went offline: median ${median(figures.offline).toFixed(1)} s (${list(figures.offline)}), target 10 s`);
  figure(`banner after a partition began: median ${median(figures.partition).toFixed(1)} s (${list(figures.partition)}), target 20 s`);
  figure(`chat live after waking from ${SLEEP_MS / 1000} s asleep, network cut: median ${median(figures.wake).toFixed(1)} s (${list(figures.wake)}), target 5 s`);
} finally {
  await scene.stop();
}
