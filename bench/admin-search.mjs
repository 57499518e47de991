// Search and the admin sheet in headless Chromium against the chat server double: from Enter in the
// search field to the results painted, with 100,000 stored messages (client time beside the
// request's own); and the script time of opening the space settings with 500 members and 50 roles,
// and of showing their members and roles tabs. Prints figures; never fails.
// Run: node bench/admin-search.mjs   (after `npx vite build` in web/)
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { addPerson, openSignedIn } from '../web/e2e/lib/people.mjs';
import { dist, launchChromium, serveDist } from '../web/e2e/lib/site.mjs';
import { figure, loadBound } from './lib/load.mjs';

const MESSAGES = 100_000;
const CHANNELS = 10;
const MEMBERS = 500;
const ROLES = 50;
const RUNS = 10;
const TARGET_SEARCH_MS = 100;
const TARGET_SHEET_MS = 50;
const SPACE = 'Bench Space';

if (!existsSync(join(dist, 'index.html'))) {
  console.log('build the page first: cd web && npx vite build');
  process.exit(0);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function seed(control) {
  const owner = await addPerson(control, 'owner', 'Olivia Owner');
  const layout = Array.from({ length: CHANNELS }, (_, i) => ({ kind: 'text', name: `channel-${i}` }));
  const { space, channels } = await control('POST', '/spaces', { ownerId: owner.id, name: SPACE, channels: layout });
  const memberIds = [];
  for (let i = 1; i < MEMBERS; i++) {
    const user = await control('POST', '/users', { username: `member${i}`, displayName: `Member ${i}`, password: 'quiet lantern 42' });
    await control('POST', `/spaces/${space.id}/members`, { userId: user.id });
    memberIds.push(user.id);
  }
  for (let r = 0; r < ROLES; r++) {
    await control('POST', '/roles', { spaceId: space.id, name: `Role ${r}`, permissions: 0, position: r + 1, memberIds: memberIds.filter((_, i) => i % ROLES === r) });
  }
  const perChannel = MESSAGES / CHANNELS;
  for (const channel of channels) {
    // One message in a hundred holds the word searched for.
    const messages = Array.from({ length: perChannel }, (_, n) => ({ authorId: owner.id, content: n % 100 === 0 ? `needle number ${n}` : `Message ${n} of the haystack` }));
    await control('POST', '/messages', { channelId: channel.id, messages });
  }
  return { owner };
}

/** Enter in the search field to the frame after the results appeared; and the request's own duration. */
function timeSearch(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const input = document.querySelector('input[type=search]');
        performance.clearResourceTimings();
        const observer = new MutationObserver(() => {
          if (!document.querySelector('[data-result-id]')) return;
          observer.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => {
              const total = performance.now() - start;
              const request = performance.getEntriesByType('resource').find((e) => e.name.includes('/search?'));
              resolve({ total, request: request?.duration ?? 0 });
            }, 0),
          );
        });
        observer.observe(document.body, { childList: true, subtree: true });
        const start = performance.now();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      }),
  );
}

async function benchSearch(page) {
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.keyboard.press('Control+f');
  const input = page.getByRole('searchbox', { name: 'Search' });
  const runs = [];
  for (let i = 0; i < RUNS + 1; i++) {
    await input.fill('nothing-matches-this');
    await input.press('Enter');
    await page.getByText('No results.').waitFor({ timeout: loadBound(30_000) });
    await input.fill('needle');
    runs.push(await timeSearch(page));
  }
  runs.shift(); // the first search also loads the panel's code paths
  const client = median(runs.map((r) => r.total - r.request));
  figure(`search, ${MESSAGES} stored messages: Enter to results painted ${fmt(median(runs.map((r) => r.total)))}, request ${fmt(median(runs.map((r) => r.request)))}, client ${fmt(client)} (target ${TARGET_SEARCH_MS} ms) ${client <= TARGET_SEARCH_MS ? 'ok' : 'OVER'}`);
}

async function scriptMs(cdp, work) {
  const metric = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
  const before = await metric();
  await work();
  return (await metric()) - before;
}

async function benchSheet(page, cdp) {
  const opens = [];
  const members = [];
  const roles = [];
  let drawn = 0;
  for (let i = 0; i < RUNS + 1; i++) {
    const sheet = page.getByRole('dialog', { name: 'Space settings' });
    opens.push(
      await scriptMs(cdp, async () => {
        await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Space settings' }).click();
        await sheet.getByRole('radio', { name: 'General' }).waitFor({ timeout: loadBound(30_000) });
      }),
    );
    roles.push(
      await scriptMs(cdp, async () => {
        await sheet.getByRole('radio', { name: 'Roles' }).click();
        // Long lists draw only the rows in view: each row knows the list's length.
        await page.locator(`[data-role-row][aria-setsize="${ROLES}"]`).first().waitFor({ timeout: loadBound(30_000) });
      }),
    );
    members.push(
      await scriptMs(cdp, async () => {
        await sheet.getByRole('radio', { name: 'Members' }).click();
        await page.locator(`[data-member-row][aria-setsize="${MEMBERS}"]`).first().waitFor({ timeout: loadBound(30_000) });
      }),
    );
    drawn = await page.locator('[data-member-row]').count();
    await sheet.getByRole('button', { name: 'Done' }).click();
    await sheet.waitFor({ state: 'hidden', timeout: loadBound(30_000) });
  }
  const first = opens.shift();
  members.shift();
  roles.shift();
  const open = median(opens);
  figure(`admin sheet, ${MEMBERS} members and ${ROLES} roles: open ${fmt(open)} script (first ${fmt(first)}, with its code loading) (target ${TARGET_SHEET_MS} ms) ${open <= TARGET_SHEET_MS ? 'ok' : 'OVER'}`);
  const membersTab = median(members);
  figure(
    `  then the roles tab ${fmt(median(roles))} script, then the members tab ${fmt(membersTab)} script ` +
      `(target ${TARGET_SHEET_MS} ms: ${(membersTab / TARGET_SHEET_MS).toFixed(2)}x) ${membersTab <= TARGET_SHEET_MS ? 'ok' : 'OVER'}; ${drawn} member rows drawn`,
  );
}

const [chat, site, browser] = await Promise.all([startChatServer(), serveDist(), launchChromium()]);
try {
  const { owner } = await seed(chat.control);
  const base = `http://127.0.0.1:${site.address().port}/`;
  const { page, context } = await openSignedIn(browser, { base, server: chat.origin }, owner);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await benchSearch(page);
  await page.keyboard.press('Escape');
  await benchSheet(page, cdp);
} finally {
  await browser.close();
  site.close();
  await chat.stop();
}
