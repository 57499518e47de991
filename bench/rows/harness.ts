// Timeline rows on their own: mounts batches of message rows of the timeline benchmark's mix and
// times the mount, the style and layout that follows, and the unmount. The driver
// (bench/row-mount.mjs) steers it through window.bench.
import { flushSync, mount, unmount } from 'svelte';
import '../../web/src/styles/tokens.css';
import '../../web/src/styles/base.css';
import { store } from '../../web/src/core/store.svelte';
import { messageOf } from '../../web/src/chat/timeline/message-list';
import type { Message } from '../../web/src/chat/timeline/message-types';
import { buildRows } from '../../web/src/chat/timeline/timeline-rows';
import { CHANNEL, COUNT, history, messageAt, users } from '../timeline/messages';
import Rows from './Rows.svelte';

store.me = { id: '1', username: 'me', displayName: 'Me' };
store.users = Object.fromEntries(users.map((u) => [u.id, u]));
store.channels = { [CHANNEL]: { id: CHANNEL, kind: 'text', name: 'general', lastMessageId: history[COUNT - 1] } };

const stage = document.getElementById('stage')!;
const pause = () => new Promise((done) => setTimeout(done, 0));
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
let next = 0;

/** The next `count` messages of the history (wrapping), as the message cache holds them, with their rows. */
function batch(count: number) {
  const msgs: Message[] = [];
  for (let i = 0; i < count; i++) msgs.push(messageOf(messageAt((next + i) % COUNT))!);
  next = (next + count) % COUNT;
  return buildRows(msgs, 0, msgs.length, null, store.me?.id).flatMap((row) => (row.kind === 'message' ? [row] : []));
}

let held: ReturnType<typeof mount> | null = null;

const bench = {
  /** Mounts `count` rows and keeps them, so the driver can weigh what a mounted row holds. */
  hold(count: number) {
    held = mount(Rows, { target: stage, props: { rows: batch(count), onPick: () => {} } });
    flushSync();
    void stage.offsetHeight;
  },
  release() {
    if (held) void unmount(held);
    held = null;
    flushSync();
  },
  /**
   * Mounts `batches` batches of `count` rows one after another, each on fresh messages (so texts
   * are parsed as on a page that arrives); answers the median microseconds per row of each phase.
   */
  async run(count: number, batches: number) {
    const phases = { prepare: [] as number[], mount: [] as number[], layout: [] as number[], unmount: [] as number[] };
    for (let b = 0; b < batches; b++) {
      const t0 = performance.now();
      const rows = batch(count);
      const t1 = performance.now();
      const app = mount(Rows, { target: stage, props: { rows, onPick: () => {} } });
      flushSync();
      const t2 = performance.now();
      void stage.offsetHeight;
      const t3 = performance.now();
      void unmount(app);
      flushSync();
      const t4 = performance.now();
      const perRow = (ms: number) => (ms * 1000) / rows.length;
      phases.prepare.push(perRow(t1 - t0));
      phases.mount.push(perRow(t2 - t1));
      phases.layout.push(perRow(t3 - t2));
      phases.unmount.push(perRow(t4 - t3));
      await pause();
    }
    return Object.fromEntries(Object.entries(phases).map(([name, list]) => [name, median(list)]));
  },
};

(window as unknown as { bench: typeof bench }).bench = bench;
