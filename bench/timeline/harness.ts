// The real timeline in a page of its own, fed by a fake REST client that serves one channel with
// 10,000 messages. The benchmark driver (bench/timeline.mjs) steers it through window.bench.
import { mount, unmount } from 'svelte';
import '../../web/src/styles/tokens.css';
import '../../web/src/styles/base.css';
import { rest } from '../../web/src/core/rest';
import { store } from '../../web/src/core/store.svelte';
import { messages } from '../../web/src/chat/timeline/message-store.svelte';
import MessageTimeline from '../../web/src/chat/timeline/MessageTimeline.svelte';
import { firstReaching } from '../../web/src/chat/timeline/windowing';
import { CHANNEL, COUNT, history, messageAt, users } from './messages';

const position = new Map(history.map((id, i) => [id, i]));

let requests = 0;
const api = rest as unknown as Record<string, unknown>;
api.get = async (path: string) => {
  requests++;
  const url = new URL(path, 'http://bench');
  const before = url.searchParams.get('before');
  const limit = Number(url.searchParams.get('limit'));
  const end = before === null ? COUNT : (position.get(before) ?? 0);
  const list = [];
  for (let i = end - 1; i >= Math.max(0, end - limit); i--) list.push(messageAt(i));
  return list;
};
api.post = async () => undefined;
api.put = async () => undefined;
api.del = async () => undefined;
api.patch = async () => undefined;

store.me = { id: '1', username: 'me', displayName: 'Me' };
store.users = Object.fromEntries(users.map((u) => [u.id, u]));
store.channels = { [CHANNEL]: { id: CHANNEL, kind: 'text', name: 'general', lastMessageId: history[COUNT - 1] } };
store.readStates = { [CHANNEL]: { channelId: CHANNEL, lastReadId: history[COUNT - 12], mentionCount: 0 } };

const stage = document.getElementById('stage')!;

// The floor page beside the timeline (floor.ts), from another site so that it runs in a renderer of its own.
const floor = document.getElementById('floor') as HTMLIFrameElement;
const floorReady = new Promise<void>((done) => {
  addEventListener('message', function ready(event) {
    if (event.source !== floor.contentWindow || !event.data?.ready) return;
    removeEventListener('message', ready);
    done();
  });
});
floor.src = `http://localhost:${location.port}/floor.html`;

/** Scrolls the floor page up `frames` frames by `perFrame` px each; answers its frame times. */
function scrollFloor(frames: number, perFrame: number): Promise<number[]> {
  return new Promise((done) => {
    addEventListener('message', function answer(event) {
      if (event.source !== floor.contentWindow || !event.data?.times) return;
      removeEventListener('message', answer);
      done(event.data.times);
    });
    floor.contentWindow!.postMessage({ frames, perFrame }, '*');
  });
}

let mounted: ReturnType<typeof mount> | null = null;
const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
const scroller = () => stage.querySelector<HTMLElement>('[data-timeline-scroller]')!;
const shown = () => stage.querySelectorAll<HTMLElement>('[data-message-id]');

/** The topmost message in view: its place in history and where it sits on screen. */
function topInView() {
  const top = scroller().getBoundingClientRect().top;
  const items = shown();
  const element = items[firstReaching(items, top)];
  return element ? { id: element.dataset.messageId!, index: position.get(element.dataset.messageId!) ?? -1, y: element.getBoundingClientRect().top } : null;
}

async function settle() {
  for (let quiet = 0; quiet < 3; ) {
    await frame();
    quiet = messages.get(CHANNEL)?.loading ? 0 : quiet + 1;
  }
}

const bench = {
  /** Mounts a fresh timeline; answers the milliseconds until the first frame that shows the newest page. */
  async open(): Promise<number> {
    if (mounted) unmount(mounted);
    messages.invalidate();
    requests = 0;
    const t0 = performance.now();
    mounted = mount(MessageTimeline, { target: stage, props: { channel: store.channels[CHANNEL] } });
    while (shown().length < 50) await new Promise((r) => setTimeout(r, 0));
    const painted = await frame();
    await settle();
    return painted - t0;
  },
  /** One step at the top of the list: scroll there and wait until the timeline is done with it. */
  async stepAtTop() {
    const asked = requests;
    const el = scroller();
    el.scrollTop = 0;
    const before = topInView();
    el.dispatchEvent(new Event('scroll'));
    await settle();
    const after = before ? stage.querySelector<HTMLElement>(`[data-message-id="${before.id}"]`) : null;
    return {
      loaded: requests > asked,
      jump: before && after ? after.getBoundingClientRect().top - before.y : 0,
      cached: messages.get(CHANNEL)?.msgs.length ?? 0,
      rendered: shown().length,
      oldest: position.get(messages.get(CHANNEL)?.msgs[0]?.id ?? '') ?? -1,
    };
  },
  /**
   * Scrolls up a fixed distance every frame until `passing` messages have gone by; answers the frame
   * times. Every `chunk` frames the static floor page beside it scrolls up the same way for as many
   * frames, so that both meet the same load of the machine; its frame times come apart. Without
   * `chunk` the timeline scrolls alone.
   */
  async scrollThrough(passing: number, perFrame: number, limitMs: number, chunk = 0) {
    const el = scroller();
    const times: number[] = [];
    const floorTimes: number[] = [];
    if (chunk > 0) await floorReady;
    const begin = performance.now();
    let last = await frame();
    const from = topInView()?.index ?? COUNT - 1;
    for (;;) {
      let now = last;
      for (let i = 0; i < (chunk || 30); i++) {
        el.scrollTop -= perFrame;
        now = await frame();
        times.push(now - last);
        last = now;
      }
      const at = topInView()?.index ?? from;
      if (from - at >= passing || now - begin > limitMs) return { times, floorTimes, passed: from - at, requests };
      if (chunk === 0) continue;
      floorTimes.push(...(await scrollFloor(chunk, perFrame)));
      last = await frame();
    }
  },
};

(window as unknown as { bench: typeof bench }).bench = bench;
