// The floor: a static page of 10,000 rows with text like the messages', which needs no script to
// scroll. It is served from another site than the timeline, so Chromium gives it a renderer of its
// own: it then meets the machine's load, not the timeline's document. The timeline page steers it
// by messages.
import { seededRandom } from '../lib/random.mjs';
import { WORDS, users } from './messages';

const ROWS = 10_000;
const floor = document.getElementById('floor')!;
floor.innerHTML = Array.from({ length: ROWS }, (_, i) => {
  const random = seededRandom(i + 1);
  const words = Array.from({ length: 4 + Math.floor(random() * 30) }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
  return `<div class="floor-row"><b>${users[Math.floor(i / 3) % users.length].displayName}</b><p>${words}</p></div>`;
}).join('');
floor.scrollTop = floor.scrollHeight;

const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));

/** Scrolls up `frames` frames by `perFrame` px each; answers each frame's time. */
async function scrollUp(frames: number, perFrame: number): Promise<number[]> {
  const times: number[] = [];
  let last = await frame();
  for (let i = 0; i < frames; i++) {
    floor.scrollTop -= perFrame;
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  return times;
}

addEventListener('message', async (event: MessageEvent<{ frames: number; perFrame: number }>) => {
  const times = await scrollUp(event.data.frames, event.data.perFrame);
  (event.source as Window).postMessage({ times }, { targetOrigin: event.origin });
});
parent.postMessage({ ready: true }, '*');
