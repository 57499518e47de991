// Two people signed in to the chat server double, each in a Chromium page of their own: what one
// does in a channel reaches the other (a sent message once, an edit, reactions, an uploaded file),
// and scrolling back loads older pages without moving what is on screen.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { frames, seedTwoPeople } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';
import { artifacts } from './lib/site.mjs';

const SPACE = 'Harbour Works';
const CHANNEL = 'general';
const OLDER = 300;
const PAGE = 50;
// Positions may differ by subpixel rounding; a jump is at least a line.
const JUMP_PX = 3;

const { chat, openAs } = await browserTests({ screenshots: true });

let world;
let alice;
let bob;

before(async () => {
  world = await seedTwoPeople(chat.control, { space: SPACE, channel: CHANNEL, other: 'random', count: OLDER });
  [alice, bob] = await Promise.all([openAs(world.alice), openAs(world.bob)]);
});

const timeline = (page) => page.getByRole('region', { name: CHANNEL });
// A message by the end of its accessible name ("author, time: text").
const message = (page, text) => timeline(page).locator(`article[aria-label$=${JSON.stringify(`: ${text}`)}]`);
const composer = (page) => page.getByRole('textbox', { name: 'Message input' });

describe('two signed-in pages', () => {
  it('both reach the main layout signed in as their own user', async () => {
    for (const { page, gateway, person } of [alice, bob]) {
      await page.waitForSelector('.layout');
      const ready = await gateway.received('ready');
      assert.equal(ready.d.user.id, person.id);
      await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).waitFor();
      await page.locator('.panels').getByText(person.displayName, { exact: true }).waitFor();
    }
  });

  it('open the channel through the space rail and the channel list', async () => {
    for (const { page } of [alice, bob]) {
      await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
      await page.getByRole('button', { name: CHANNEL, exact: true }).click();
      await message(page, `Message ${OLDER}`).waitFor();
      assert.equal(await page.locator('.titlebar h1').textContent(), CHANNEL);
      // The newest page only: the one before it has not been asked for.
      assert.equal(await message(page, `Message ${OLDER - PAGE}`).count(), 0);
    }
  });

  const greeting = 'Hello from Alice, the tide is in';

  it('a message sent in one page shows once in both, the pending copy replaced', async () => {
    const address = `${chat.origin}/api/v1/channels/${world.channelId}/messages`;
    // The send is held back, so that the pending copy can be seen before the server has it.
    let release;
    const held = new Promise((done) => (release = done));
    await alice.page.route(address, async (route) => {
      if (route.request().method() === 'POST') await held;
      await route.continue();
    });
    const answered = alice.page.waitForResponse((r) => r.url() === address && r.request().method() === 'POST');
    await composer(alice.page).fill(greeting);
    await composer(alice.page).press('Enter');
    assert.equal(await composer(alice.page).inputValue(), '');
    await message(alice.page, greeting).and(alice.page.locator('[data-pending="true"]')).waitFor();
    release();
    const sent = await (await answered).json();
    await alice.page.unroute(address);
    // Both the answer and the event have arrived before counting: neither may add a second copy.
    await alice.gateway.received('message_create', (d) => d.id === sent.id);
    await bob.gateway.received('message_create', (d) => d.id === sent.id);
    for (const { page } of [alice, bob]) {
      await page.locator(`article[data-message-id="${sent.id}"][data-pending="false"]`).waitFor();
      await frames(page);
      assert.equal(await message(page, greeting).count(), 1);
      assert.equal(await timeline(page).locator('article[data-pending="true"]').count(), 0);
    }
    assert.match(await message(bob.page, greeting).getAttribute('aria-label'), /^Alice Archer, /);
  });

  const edited = `${greeting}, edited`;

  it('an edit made in one page shows in the other', async () => {
    const mine = message(alice.page, greeting);
    assert.equal(await mine.locator('.edited').isVisible(), false);
    // The actions follow the pointer: kept while it crosses the message's parts, gone once it leaves.
    await mine.hover();
    await mine.locator('.content').hover();
    await mine.getByRole('button', { name: 'Edit' }).waitFor();
    await composer(alice.page).hover();
    await mine.getByRole('button', { name: 'Edit' }).waitFor({ state: 'detached' });
    await mine.hover();
    await mine.getByRole('button', { name: 'Edit' }).click();
    await alice.page.locator('.composer[data-editing="true"]').waitFor();
    assert.equal(await composer(alice.page).inputValue(), greeting);
    await composer(alice.page).fill(edited);
    await composer(alice.page).press('Enter');
    for (const { page } of [alice, bob]) {
      const shown = message(page, edited);
      await shown.waitFor();
      assert.equal(await shown.locator('.edited').textContent(), '(edited)');
      assert.equal(await shown.locator('.edited').isVisible(), true);
      assert.equal(await message(page, greeting).count(), 0);
    }
  });

  it('reactions from either page show with the same count in both', async () => {
    const theirs = message(bob.page, edited);
    await theirs.hover();
    await theirs.getByRole('button', { name: 'Add reaction' }).click();
    await bob.page.getByRole('dialog', { name: 'Add reaction' }).getByRole('button', { name: '👍' }).click();

    const chip = (page) => message(page, edited).locator('.reaction[data-emoji="👍"]');
    await chip(alice.page).locator('.count', { hasText: /^1$/ }).waitFor();
    assert.equal(await chip(alice.page).getAttribute('aria-pressed'), 'false');
    assert.equal(await chip(bob.page).getAttribute('aria-pressed'), 'true');

    // Alice joins in from the chip; her own event must not count her twice.
    await chip(alice.page).click();
    await alice.gateway.received('reaction_add', (d) => d.userId === world.alice.id);
    await chip(bob.page).locator('.count', { hasText: /^2$/ }).waitFor();
    await frames(alice.page);
    assert.equal(await chip(alice.page).locator('.count').textContent(), '2');
    assert.equal(await chip(alice.page).getAttribute('aria-pressed'), 'true');
  });

  it('scrolling back loads every older page while the messages on screen stay put', async () => {
    const { page } = alice;
    const older = /\/messages\?.*before=/;
    let loads = 0;
    // Held back a little, so that the page spends frames waiting, as it would on a real network.
    await page.route(older, async (route) => {
      loads++;
      await new Promise((done) => setTimeout(done, 250));
      await route.continue();
    });
    const intro = timeline(page).locator('.intro h2');
    // Each round: to the top, where the page's own scroll handling asks for more; the message that
    // was first is then followed on every frame until the list grew above it or the history began.
    // The window grows by a few rows a round and by part of a page after each load: rounds are many.
    // A round may begin while a page the one before asked for is still on its way; the scroll to the
    // top must then hold when the page comes.
    for (let round = 0; round < 80 && (await intro.count()) === 0; round++) {
      const first = await page.evaluate(() => {
        const scroller = document.querySelector('[data-timeline-scroller]');
        scroller.scrollTop = 0;
        const anchor = scroller.querySelector('article[data-message-id]');
        const tops = [anchor.getBoundingClientRect().top];
        window.__follow = { anchor, tops, on: true };
        const sample = () => {
          tops.push(anchor.getBoundingClientRect().top);
          if (window.__follow.on) requestAnimationFrame(sample);
        };
        requestAnimationFrame(sample);
        return anchor.dataset.messageId;
      });
      await page.waitForFunction(
        (id) =>
          document.querySelector('[data-timeline-scroller] article[data-message-id]')?.dataset.messageId !== id ||
          document.querySelector('[data-timeline-scroller] .intro') !== null,
        first,
      );
      await frames(page);
      const seen = await page.evaluate(() => {
        window.__follow.on = false;
        return { connected: window.__follow.anchor.isConnected, tops: window.__follow.tops };
      });
      assert.ok(seen.connected, `message ${first} left the list`);
      const moved = seen.tops.filter((top) => Math.abs(top - seen.tops[0]) > JUMP_PX);
      assert.deepEqual(moved, [], `message ${first} moved from ${seen.tops[0]}`);
    }
    await page.unroute(older);
    assert.equal(await intro.textContent(), CHANNEL);
    assert.match(await timeline(page).locator('article[data-message-id]').first().getAttribute('aria-label'), /: Message 1$/);
    // The 250 older messages come in pages of 50; one more answer finds nothing and ends the history.
    assert.equal(loads, (OLDER - PAGE) / PAGE + 1);
  });

  it('far back only a stretch of history is drawn, and scrolling down brings the later messages back without moving those on screen', async () => {
    const { page } = alice;
    // The most rows the window draws (MAX_RENDERED in the timeline's windowing).
    const MOST_ROWS = 120;
    const jump = page.getByRole('button', { name: 'Jump to the present' });
    let bottom = false;
    for (let step = 0; step < 100 && !bottom; step++) {
      const seen = await page.evaluate(async () => {
        const scroller = document.querySelector('[data-timeline-scroller]');
        const top = scroller.getBoundingClientRect().top;
        const anchor = [...scroller.querySelectorAll('article[data-message-id]')].find((e) => e.getBoundingClientRect().top > top + 50);
        const before = anchor.getBoundingClientRect().top;
        const from = scroller.scrollTop;
        scroller.scrollTop += 400;
        const by = scroller.scrollTop - from;
        // The scroll event, the window's change and the place put back all come within these frames.
        for (let i = 0; i < 3; i++) await new Promise((done) => requestAnimationFrame(done));
        return {
          id: anchor.dataset.messageId,
          connected: anchor.isConnected,
          moved: anchor.getBoundingClientRect().top - (before - by),
          rows: scroller.querySelectorAll('article[data-message-id]').length,
          atEnd: by === 0,
          // Within this of the newest the reader is at the present, and the list keeps to its end.
          glued: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 40,
        };
      });
      assert.ok(seen.connected, `message ${seen.id} left the list`);
      if (!seen.glued) assert.ok(Math.abs(seen.moved) <= JUMP_PX, `message ${seen.id} moved by ${seen.moved} px`);
      assert.ok(seen.rows <= MOST_ROWS, `${seen.rows} rows drawn`);
      bottom = seen.atEnd;
    }
    assert.ok(bottom, 'never reached the end of the cached messages');
    // The newest messages left the cache while the older pages came: the present is a jump away.
    await jump.click();
    await jump.waitFor({ state: 'hidden' });
    assert.ok((await timeline(page).locator('article[data-message-id]').count()) <= MOST_ROWS);
  });

  it('an upload shows its progress while it runs, then the file reaches the other page', async () => {
    const { page, context } = alice;
    await page.evaluate(() => {
      document.querySelector('[data-timeline-scroller]').scrollTop = 1e9;
    });
    // Slow enough that the progress can be seen between the first and the last byte.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 2 * 1024 * 1024 });
    const bytes = randomBytes(4 * 1024 * 1024);
    const name = 'survey-data.bin';
    await page.locator('.composer input[type=file]').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: bytes });
    const bar = page.getByRole('progressbar', { name });
    await bar.waitFor();
    await page.waitForFunction((n) => {
      const value = document.querySelector(`progress[aria-label="${n}"]`)?.value ?? 0;
      return value > 0.05 && value < 0.95;
    }, name);
    await bar.waitFor({ state: 'detached', timeout: 20_000 });
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    assert.equal(await page.locator('.composer .upload').count(), 1);

    const note = 'The survey data';
    await composer(page).fill(note);
    await composer(page).press('Enter');
    const arrived = message(bob.page, note);
    const link = arrived.getByRole('link', { name });
    await link.waitFor();
    assert.equal(await page.locator('.composer .upload').count(), 0);
    // The other page gets the very bytes that were sent.
    const href = await link.getAttribute('href');
    const fetched = await bob.page.evaluate(async (url) => {
      const body = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
      return { size: body.length, digest: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
    }, href);
    assert.deepEqual(fetched, { size: bytes.length, digest: createHash('sha256').update(bytes).digest('hex') });
  });

  it('leave screenshots and no page errors behind', async () => {
    for (const { page, errors, person } of [alice, bob]) {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(artifacts, `chat-${person.username}.png`) });
      assert.deepEqual(errors, []);
    }
  });
});
