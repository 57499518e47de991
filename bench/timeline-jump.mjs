// A jump to a message 200 back in headless Chromium against the chat server double: a channel of 300
// messages whose newest replies to the 100th; a click on the reply reference, to the frame that shows
// the target flashed, with the requests it took and the script time. Each run starts from a fresh
// page, so that only the newest page is cached. Prints figures; never fails.
// Run: node bench/timeline-jump.mjs   (after `npx vite build` in web/)
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { openSignedIn, seedTwoPeople } from '../web/e2e/lib/people.mjs';
import { dist, launchChromium, serveDist } from '../web/e2e/lib/site.mjs';
import { figure, loadBound } from './lib/load.mjs';

const COUNT = 300;
const BACK = 200;
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const TARGET_MS = 300;
const SPACE = 'Jump Space';
const CHANNEL = 'history';

if (!existsSync(join(dist, 'index.html'))) {
  console.log('build the page first: cd web && npx vite build');
  process.exit(0);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** Click on the reply reference to the frame after the target shows flashed. */
function timeJump(page, targetId) {
  return page.evaluate(
    ([id, next, bound]) =>
      new Promise((resolve) => {
        const errors = [];
        const onError = (event) => errors.push(String(event.message ?? event.reason ?? event));
        window.addEventListener('error', onError);
        performance.clearResourceTimings();
        const reference = [...document.querySelectorAll('[data-message-id] .reply-ref')].at(-1);
        const start = performance.now();
        const requests = () => performance.getEntriesByType('resource').filter((e) => e.name.includes('/messages?')).length;
        let shown = null;
        const poll = () => {
          if (performance.now() - start > bound) {
            const ids = [...document.querySelectorAll('[data-message-id]')].map((e) => e.dataset.messageId);
            return resolve({ ...shown, stuck: `${ids.length} drawn, ${ids[0]} to ${ids.at(-1)}`, filled: NaN, allRequests: requests(), errors });
          }
          const target = document.querySelector(`[data-message-id="${id}"]`);
          if (!target?.classList.contains('flash')) return void requestAnimationFrame(poll);
          if (!shown) {
            const box = target.getBoundingClientRect();
            const scroller = target.closest('[data-timeline-scroller]').getBoundingClientRect();
            shown = { total: performance.now() - start, requests: requests(), inView: box.top >= scroller.top && box.bottom <= scroller.bottom };
          }
          // Then the messages after it, below it.
          if (!document.querySelector(`[data-message-id="${next}"]`)) return void requestAnimationFrame(poll);
          requestAnimationFrame(() => {
            window.removeEventListener('error', onError);
            resolve({ ...shown, filled: performance.now() - start, allRequests: requests(), errors });
          });
        };
        reference.click();
        requestAnimationFrame(poll);
      }),
    [targetId, String(BigInt(targetId) + 60n), loadBound(10_000)],
  );
}

async function scriptMs(cdp, work) {
  const metric = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
  const before = await metric();
  const result = await work();
  return { ...result, script: (await metric()) - before };
}

const [chat, site, browser] = await Promise.all([startChatServer(), serveDist(), launchChromium()]);
try {
  const { alice, bob, channelId } = await seedTwoPeople(chat.control, { space: SPACE, channel: CHANNEL, other: 'other', count: 0 });
  const seeded = await chat.control('POST', '/messages', { channelId, count: COUNT, authorIds: [alice.id, bob.id], content: 'Message {n}', stepMs: 60_000 });
  // Ids rise by one per message within a seed: the target is the one 200 before the reply.
  const targetId = String(BigInt(seeded.firstId) + BigInt(COUNT - BACK));
  await chat.control('POST', '/messages', { channelId, messages: [{ authorId: bob.id, content: `back to ${COUNT - BACK + 1}`, replyToId: targetId }] });
  const base = `http://127.0.0.1:${site.address().port}/`;
  const { page, context, errors } = await openSignedIn(browser, { base, server: chat.origin }, alice);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const runs = [];
  for (let i = 0; i < RUNS + 1; i++) {
    await page.reload();
    await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
    await page.getByRole('button', { name: CHANNEL, exact: true }).first().click();
    await page.locator('[data-message-id] .reply-ref').last().waitFor({ timeout: loadBound(30_000) });
    runs.push(await scriptMs(cdp, () => timeJump(page, targetId)));
  }
  runs.shift(); // the first also loads the code paths
  const total = median(runs.map((r) => r.total));
  figure(`jump to a message ${BACK} back in a ${COUNT + 1}-message channel, ${runs.length} runs from a fresh page`);
  figure(`  click to target flashed  ${runs.map((r) => fmt(r.total)).join(', ')}`);
  figure(`  median ${fmt(total)} (target ${TARGET_MS} ms: ${(total / TARGET_MS).toFixed(2)}x), script median ${fmt(median(runs.map((r) => r.script)))}`);
  figure(`  message requests until shown ${[...new Set(runs.map((r) => r.requests))].join('/')}, target in view ${runs.every((r) => r.inView)}`);
  figure(`  until the 60th message after it is drawn too: ${runs.map((r) => fmt(r.filled)).join(', ')} (${[...new Set(runs.map((r) => r.allRequests))].join('/')} requests)`);
  for (const stuck of runs.filter((r) => r.stuck)) figure(`  not drawn within the bound: ${stuck.stuck}`);
  const pageErrors = [...errors, ...runs.flatMap((r) => r.errors)];
  if (pageErrors.length > 0) figure(`  page errors: ${[...new Set(pageErrors)].join(' | ')}`);
} finally {
  await browser.close();
  site.close();
  await chat.stop();
}
