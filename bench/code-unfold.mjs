// Unfolding a code block of 100,000 lines in the program, signed in to the chat server double with
// the message in the open channel: the main thread's long tasks (PerformanceObserver "longtask")
// from the click on "Show more" until the page is quiet again, then while the timeline scrolls
// through the unfolded block; prints the longest task of each with the load (target: none over
// 200 ms).
// Run: scripts/with-services node bench/code-unfold.mjs [--lines 100000]   (after `make build`)
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { figure, loadBound } from './lib/load.mjs';
import { openChannel, programSignedIn, seedSpace } from './lib/signed-in.mjs';

const { values: opts } = parseArgs({ options: { lines: { type: 'string', default: '100000' } } });
const LINES = Number(opts.lines);
const TARGET_MS = 200;
const SPACE = 'Bench Works';
const CHANNEL = 'logs';

const code = Array.from({ length: LINES }, (_, i) => String(i + 1)).join('\n');
const chat = await startChatServer();
const world = await seedSpace(chat.control, SPACE, [
  { name: CHANNEL, seed: ({ other }) => ({ messages: [{ authorId: other.id, content: `The whole log:\n\`\`\`\n${code}\n\`\`\`` }] }) },
]);
const run = await programSignedIn(chat.origin, await world.session(), world.user);
try {
  await openChannel(run.page, SPACE, CHANNEL);
  const report = await run.page.evaluate(`(async () => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const tasks = [];
    new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => ({ start: e.startTime, ms: e.duration })))).observe({ type: 'longtask' });
    let fold;
    for (const end = Date.now() + ${loadBound(20_000)}; !(fold = document.querySelector('.code-block button.fold')) && Date.now() < end; ) await sleep(50);
    if (!fold) throw new Error('no fold button');
    await sleep(1000);
    tasks.length = 0;
    const clicked = performance.now();
    fold.click();
    await frame();
    await frame();
    await sleep(${loadBound(3000)});
    const unfold = tasks.splice(0);
    const height = document.querySelector('.code-block pre').getBoundingClientRect().height;
    // Through the unfolded block, a screenful at a time.
    const scroller = document.querySelector('[data-timeline-scroller]');
    const steps = [];
    const code = document.querySelector('.code-block pre code');
    // Whether the lines drawn cover the view: the first drawn line lies at or above the view's top.
    let uncovered = 0;
    for (let top = scroller.scrollTop, i = 0; i < 60 && top > 0; i++) {
      top = Math.max(0, top - scroller.clientHeight);
      scroller.scrollTop = top;
      const start = performance.now();
      await frame();
      await frame();
      steps.push(performance.now() - start);
      const box = code.getBoundingClientRect();
      const view = scroller.getBoundingClientRect();
      const drawnTop = box.top + parseFloat(code.style.paddingTop || '0');
      const drawnBottom = box.bottom - parseFloat(code.style.paddingBottom || '0');
      if (box.bottom > view.top && box.top < view.bottom && (drawnTop > Math.max(view.top, box.top) + 1 || drawnBottom < Math.min(view.bottom, box.bottom) - 1)) uncovered++;
    }
    await sleep(500);
    const scroll = tasks.splice(0);
    const longest = (list) => list.reduce((most, t) => Math.max(most, t.ms), 0);
    return { clickToQuiet: performance.now() - clicked, height, unfold: { count: unfold.length, longest: longest(unfold) }, scroll: { count: scroll.length, longest: longest(scroll), steps: steps.length, slowest: Math.max(...steps), uncovered } };
  })()`);
  figure(`unfolding ${LINES.toLocaleString('en')} lines (block ${Math.round(report.height).toLocaleString('en')} px high): ${report.unfold.count} long task(s), the longest ${report.unfold.longest.toFixed(0)} ms (target ${TARGET_MS})`);
  figure(`scrolling through it, ${report.scroll.steps} screenfuls: ${report.scroll.count} long task(s), the longest ${report.scroll.longest.toFixed(0)} ms; slowest two frames ${report.scroll.slowest.toFixed(0)} ms; screenfuls with lines missing ${report.scroll.uncovered}`);
} finally {
  await run.stop();
  await chat.stop();
}
