// The search panel in Chromium against the chat server double: an answer with broken and repeated
// entries, hundreds of results drawn a screenful at a time, a quoted phrase, date words, a deleted
// space, the German help and the room the panel leaves at the smallest window.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { seedTwoPeople } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Finder';
const HISTORY = 300;

const { chat, openAs: openSignedInAs } = await browserTests();

let world;

beforeEach(async () => {
  await chat.control('POST', '/reset');
  world = await seedTwoPeople(chat.control, { space: SPACE, channel: 'general', other: 'random', count: HISTORY });
  const { alice, channelId } = world;
  await chat.control('POST', '/messages', {
    channelId,
    messages: [
      { authorId: alice.id, content: 'brown and quick' },
      { authorId: alice.id, content: 'the quick brown fox' },
    ],
  });
});

async function openAs(person, { width, language } = {}) {
  const opened = await openSignedInAs(person, { width, settings: language ? { language } : {} });
  const { page } = opened;
  await page.getByRole('navigation').getByRole('button', { name: SPACE }).click();
  await page.getByRole('textbox', { name: language === 'de' ? 'Nachrichteneingabe' : 'Message input' }).waitFor();
  return opened;
}

const panel = (page) => page.getByRole('complementary', { name: /^(Search|Suche)$/ });
const results = (page) => page.locator('[data-result-id]');

async function search(page, query) {
  if (!(await panel(page).isVisible())) await page.keyboard.press('Control+f');
  const input = panel(page).getByRole('searchbox');
  await input.fill(query);
  await input.press('Enter');
}

/** Presses "Load more" until no further page may come. */
async function loadAll(page) {
  const more = panel(page).getByRole('button', { name: 'Load more' });
  const note = panel(page).getByText(/^\d[\d,]*\+? results?$/);
  while (await more.isVisible()) {
    const before = await note.textContent();
    // By key: drawing the results near the view may still move the button by a few pixels.
    await more.press('Enter');
    await page.waitForFunction(
      (old) => [...document.querySelectorAll('p')].some((p) => /^\d[\d,]*\+? results?$/.test(p.textContent ?? '') && p.textContent !== old),
      before,
    );
  }
}

describe('search', () => {
  it('keeps the valid entries of an answer with broken and repeated ones', async () => {
    const { page, context, errors } = await openAs(world.alice);
    const at = new Date().toISOString();
    const hit = (id, content, extra = {}) => ({ id, channelId: world.channelId, authorId: world.alice.id, content, attachments: [], createdAt: at, ...extra });
    const body = [
      null,
      5,
      'text',
      { content: 'no id' },
      hit('900003', 'kept first'),
      hit('900003', 'kept first'),
      hit('900002', 'kept with a bad date', { createdAt: 'the day before' }),
      hit('900001', 'kept with a broken file', { attachments: [null, { id: '1', filename: 'notes.txt' }] }),
    ];
    await chat.control('POST', '/next', { method: 'GET', path: '/api/v1/search', status: 200, body });
    await search(page, 'kept');
    await panel(page).getByText('3 results').waitFor();
    assert.deepEqual(await results(page).evaluateAll((items) => items.map((li) => li.dataset.resultId)), ['900003', '900002', '900001']);
    await panel(page).getByText('notes.txt').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('draws hundreds of results a screenful at a time, and Tab, scrolling and the jump still work', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await search(page, 'Message');
    await results(page).first().waitFor();
    await loadAll(page);
    await panel(page).getByText(`${HISTORY} results`).waitFor();
    const drawn = await results(page).count();
    assert.ok(drawn < 60, `${drawn} results drawn`);

    // Tab walks from result to result past the drawn ones.
    const body = panel(page).locator('.body');
    await body.evaluate((element) => element.scrollTo(0, 0));
    await results(page).getByText(`Message ${HISTORY}`, { exact: true }).waitFor();
    await results(page).first().getByRole('button', { name: 'Jump' }).focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.closest('[data-result-id]')?.textContent ?? '');
    assert.match(focused, new RegExp(`Message ${HISTORY - 40}\\b`));
    await page.keyboard.press('Enter');
    await page.locator('.message.flash', { hasText: `Message ${HISTORY - 40}` }).waitFor();

    // Scrolled to its end, the list draws its oldest result.
    await body.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    await results(page).getByText('Message 1', { exact: true }).waitFor();
    assert.ok((await results(page).count()) < 60);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('jumps to a message in the middle of the timeline, or as near as the end allows, and flashes it', async () => {
    const { page, context, errors } = await openAs(world.alice);
    const cases = [
      { query: `"Message ${HISTORY - 20}"`, text: `Message ${HISTORY - 20}`, centred: true },
      // Far back: its page comes alone, and the pages between it and the present follow; the first
      // of those is held back, so the view must wait for them before it can centre the message.
      { query: '"Message 60"', text: 'Message 60', centred: true, holdFill: true },
      // The newest message: nothing below it to scroll over, so it ends the view, uncovered.
      { query: 'fox', text: 'the quick brown fox', centred: false },
    ];
    for (const { query, text, centred, holdFill } of cases) {
      await search(page, query);
      if (holdFill) {
        const path = `/api/v1/channels/${world.channelId}/messages`;
        // The first answer passes (the message's own page), the second is late.
        await chat.control('POST', '/next', { method: 'GET', path });
        await chat.control('POST', '/next', { method: 'GET', path, delay: 600 });
      }
      await results(page).filter({ has: page.getByText(text, { exact: true }) }).getByRole('button', { name: 'Jump' }).click();
      const target = page.locator(`[data-timeline-scroller] article[aria-label$=${JSON.stringify(`: ${text}`)}]`);
      await target.and(page.locator('.flash')).waitFor();
      // The timeline is busy until the jump has brought in what it needs around the message.
      await page.locator('[data-timeline-scroller][aria-busy="false"]').waitFor();
      const seen = await target.evaluate(async (element) => {
        const scroller = element.closest('[data-timeline-scroller]');
        const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        for (let top = NaN; top !== scroller.scrollTop; ) (top = scroller.scrollTop), await frame();
        const box = scroller.getBoundingClientRect();
        const item = element.getBoundingClientRect();
        const name = getComputedStyle(element).animationName;
        const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
        return {
          off: Math.round(item.top + item.height / 2 - (box.top + box.height / 2)),
          below: Math.round(item.bottom - box.bottom),
          atEnd: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 1,
          // The flash is an animation the page defines, not just a class.
          flash: rules.some((rule) => rule instanceof CSSKeyframesRule && rule.name === name),
        };
      });
      const where = `${text}: ${JSON.stringify(seen)}`;
      assert.equal(seen.flash, true, where);
      if (centred) {
        assert.ok(Math.abs(seen.off) <= 4, where);
      } else {
        assert.ok(seen.atEnd && seen.below <= 0, where);
        assert.equal(await page.getByRole('button', { name: 'Jump to the present' }).count(), 0, where);
      }
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('finds a quoted phrase, counts one result in the singular and says that dates cannot be searched', async () => {
    const { page, context, errors } = await openAs(world.alice);
    await search(page, '"quick brown"');
    await panel(page).getByText('1 result', { exact: true }).waitFor();
    await results(page).getByText('the quick brown fox').waitFor();
    assert.equal(await results(page).count(), 1);
    await search(page, 'fox before:2024-01-01');
    await panel(page).getByText('Searching by date is not possible. Left out: before:2024-01-01').waitFor();
    await panel(page).getByText('1 result', { exact: true }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('drops the results of a space that is deleted while the panel is open', async () => {
    const { page, context, errors, gateway } = await openAs(world.alice);
    await search(page, 'fox');
    await results(page).first().waitFor();
    const space = (await gateway.received('ready')).d.spaces.find((s) => s.name === SPACE).id;
    const deleted = await fetch(`${chat.origin}/api/v1/spaces/${space}`, {
      method: 'DELETE',
      headers: { Authorization: `Bearer ${world.alice.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ confirmName: SPACE }),
    });
    assert.ok(deleted.ok, String(deleted.status));
    await gateway.received('space_delete');
    await panel(page).getByText('No results.').waitFor();
    assert.equal(await results(page).count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('at the smallest window, in German, shows the German keywords and leaves the timeline room', async () => {
    const { page, context, errors } = await openAs(world.alice, { width: 940, language: 'de' });
    await page.keyboard.press('Control+f');
    const help = panel(page).locator('dl');
    await help.waitFor();
    assert.deepEqual(await help.locator('code').allTextContents(), ['von:', 'in:', 'hat:datei']);
    const timeline = await page.locator('section.body').evaluate((section) => section.getBoundingClientRect().width);
    assert.ok(timeline >= 380, `timeline ${timeline} px wide`);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
