// Two people in one channel: while Alice reads at the bottom, whatever grows below her (her own
// composer, the other page's reaction or edit, an image, a side panel) leaves the newest message in
// full view; scrolled up, she stays where she is. And the composer takes the keys meant for it, and
// only those.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { frames, seedTwoPeople } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Tidewater';
const CHANNEL = 'general';
const OTHER = 'random';
// Layout rounds to the pixel; anything more is a message partly hidden.
const SLACK_PX = 1;

const { chat, openAs } = await browserTests();

let alice;
let bob;

before(async () => {
  const people = await seedTwoPeople(chat.control, { space: SPACE, channel: CHANNEL, other: OTHER, count: 60 });
  [alice, bob] = await Promise.all([people.alice, people.bob].map((person) => openAs(person)));
  for (const { page } of [alice, bob]) {
    await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
    await page.getByRole('button', { name: CHANNEL, exact: true }).click();
    await message(page, 'Message 60').waitFor();
  }
});

const timeline = (page, name = CHANNEL) => page.getByRole('region', { name });
// A message by the end of its accessible name ("author, time: text").
const message = (page, text) => timeline(page).locator(`article[aria-label$=${JSON.stringify(`: ${text}`)}]`);
const newest = (page) => timeline(page).locator('article[data-message-id]').last();
const composer = (page) => page.getByRole('textbox', { name: 'Message input' });
const jumpButton = (page) => page.getByRole('button', { name: 'Jump to the present' });
const membersToggle = (page) => page.getByRole('button', { name: 'Show or hide members' });
const focused = (locator) => locator.evaluate((element) => element === document.activeElement);

/** Where the end of the timeline is relative to what is on screen. */
async function view(page) {
  const shape = await page.evaluate(() => {
    const scroller = document.querySelector('[data-timeline-scroller]');
    const items = scroller.querySelectorAll('article[data-message-id]');
    return {
      room: scroller.scrollHeight - scroller.clientHeight,
      gap: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight,
      lastBelow: items[items.length - 1].getBoundingClientRect().bottom - scroller.getBoundingClientRect().bottom,
    };
  });
  return { ...shape, jumpShown: (await jumpButton(page).count()) > 0 };
}

async function scrollTo(page, top) {
  await page.evaluate((to) => {
    const scroller = document.querySelector('[data-timeline-scroller]');
    scroller.scrollTop = to ?? scroller.scrollHeight;
  }, top);
  await frames(page);
}

async function bobSends(text) {
  await composer(bob.page).fill(text);
  await composer(bob.page).press('Enter');
  await message(alice.page, text).waitFor();
  await frames(alice.page);
}

async function bobEditsNewest(text) {
  const mine = newest(bob.page);
  await mine.hover();
  await mine.getByRole('button', { name: 'Edit' }).click();
  await composer(bob.page).fill(text);
  await composer(bob.page).press('Enter');
}

async function bobReactsToNewest() {
  const last = newest(bob.page);
  await last.hover();
  await last.getByRole('button', { name: 'Add reaction' }).click();
  await bob.page.getByRole('dialog', { name: 'Add reaction' }).getByRole('button', { name: '👍' }).click();
}

// Every upload of the composer has finished once no progress bar is left.
const uploaded = (page) => page.waitForFunction(() => document.querySelector('.composer progress') === null);

async function bobUploads(file) {
  await bob.page.locator('.composer input[type=file]').setInputFiles(file);
  await bob.page.locator('.composer .upload').waitFor();
  await uploaded(bob.page);
}

const LONG = Array.from({ length: 90 }, (_, i) => `word${i}`).join(' ');
const CHART = {
  name: 'chart.svg',
  mimeType: 'image/svg+xml',
  buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200"><rect width="320" height="200" fill="#3a7"/></svg>'),
};

let releaseFiles = () => {};

// Each case: what is set up first, what grows below Alice's view, and how it is put back.
const growths = [
  {
    name: 'an edit opened with Up-arrow',
    grow: async () => {
      await composer(alice.page).click();
      await composer(alice.page).press('ArrowUp');
      await alice.page.locator('.composer[data-editing="true"]').waitFor();
    },
    undo: () => composer(alice.page).press('Escape'),
  },
  {
    name: 'a reaction on the last message',
    grow: async () => {
      await bobReactsToNewest();
      await newest(alice.page).locator('.reaction').waitFor();
    },
  },
  {
    name: 'an edit that lengthens the last message',
    setup: () => bobSends('A short note from Bob'),
    grow: async () => {
      await bobEditsNewest(`A short note from Bob\n\nwith more to say\nand more\nand more`);
      await newest(alice.page).locator('.edited').waitFor();
    },
  },
  {
    name: 'attachment entries in the composer',
    grow: async () => {
      const files = ['a.txt', 'b.txt', 'c.txt'].map((name) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(name) }));
      await alice.page.locator('.composer input[type=file]').setInputFiles(files);
      await alice.page.locator('.composer .upload').nth(2).waitFor();
      await uploaded(alice.page);
    },
    undo: async () => {
      const entries = alice.page.locator('.composer .upload');
      while ((await entries.count()) > 0) await entries.first().getByRole('button', { name: 'Delete' }).click();
    },
  },
  {
    name: 'an image that finishes loading',
    setup: async () => {
      // Alice's copy of the image is held back until the message stands in her timeline.
      const held = new Promise((done) => (releaseFiles = done));
      await alice.page.route(/\/files\//, async (route) => {
        await held;
        await route.continue();
      });
      await bobUploads(CHART);
      await bobSends('The tide chart');
    },
    grow: async () => {
      releaseFiles();
      await alice.page.waitForFunction(() =>
        [...document.querySelectorAll('[data-timeline-scroller] img')].some((img) => img.complete && img.naturalHeight > 0),
      );
    },
    undo: () => alice.page.unroute(/\/files\//),
  },
  {
    name: 'the members panel opening',
    setup: async () => {
      await bobSends(LONG);
      await membersToggle(alice.page).click();
      await alice.page.getByRole('complementary', { name: 'Members' }).waitFor({ state: 'detached' });
      await frames(alice.page);
    },
    grow: async () => {
      await membersToggle(alice.page).click();
      await alice.page.getByRole('complementary', { name: 'Members' }).waitFor();
    },
  },
  {
    name: 'the search panel opening',
    grow: async () => {
      await alice.page.keyboard.press('Control+f');
      await alice.page.getByRole('complementary', { name: 'Search' }).waitFor();
    },
    undo: async () => {
      await alice.page.getByRole('button', { name: 'Search (Ctrl+F)' }).click();
      await alice.page.getByRole('complementary', { name: 'Search' }).waitFor({ state: 'detached' });
    },
  },
];

describe('at the bottom of the timeline', () => {
  for (const { name, setup, grow, undo } of growths) {
    it(`stays there through ${name}`, async () => {
      await scrollTo(alice.page);
      await setup?.();
      const before = await view(alice.page);
      assert.ok(before.gap < SLACK_PX, `not at the bottom to begin with: ${JSON.stringify(before)}`);
      await grow();
      await frames(alice.page);
      const after = await view(alice.page);
      assert.ok(after.room > before.room, `nothing grew: ${JSON.stringify({ before, after })}`);
      assert.ok(after.gap < SLACK_PX && after.lastBelow <= SLACK_PX, `the newest message is cut off: ${JSON.stringify(after)}`);
      assert.equal(after.jumpShown, false);
      await undo?.();
    });
  }

  it('scrolled up, growth below leaves the view in place and offers the way back', async () => {
    await scrollTo(alice.page);
    await bobSends('Another line from Bob');
    const top = (await alice.page.locator('[data-timeline-scroller]').evaluate((s) => s.scrollTop)) - 150;
    await scrollTo(alice.page, top);
    await jumpButton(alice.page).waitFor();
    await bobReactsToNewest();
    await newest(alice.page).locator('.reaction').waitFor();
    await frames(alice.page);
    assert.equal(await alice.page.locator('[data-timeline-scroller]').evaluate((s) => s.scrollTop), top);
    await jumpButton(alice.page).click();
    await frames(alice.page);
    const back = await view(alice.page);
    assert.ok(back.gap < SLACK_PX && !back.jumpShown, JSON.stringify(back));
  });
});

describe('the composer takes the keys meant for it', () => {
  it('after Reply in the hover actions', async () => {
    const last = newest(alice.page);
    await last.hover();
    await last.getByRole('button', { name: 'Reply' }).click();
    await alice.page.locator('.composer[data-replying="true"]').waitFor();
    assert.equal(await focused(composer(alice.page)), true);
    await alice.page.keyboard.type('On it');
    assert.equal(await composer(alice.page).inputValue(), 'On it');
    await alice.page.keyboard.press('Escape');
    await composer(alice.page).fill('');
  });

  it('after Edit in the context menu, with the caret at the end', async () => {
    const mine = timeline(alice.page).locator('article[aria-label^="Alice Archer, "]').last();
    const text = (await mine.getAttribute('aria-label')).replace(/^.*?: /, '');
    await mine.click({ button: 'right' });
    await alice.page.getByRole('menuitem', { name: 'Edit', exact: true }).click();
    await alice.page.locator('.composer[data-editing="true"]').waitFor();
    assert.equal(await focused(composer(alice.page)), true);
    await alice.page.keyboard.type('!');
    assert.equal(await composer(alice.page).inputValue(), `${text}!`);
    await alice.page.keyboard.press('Escape');
  });

  it('typing after a click on a channel in the list writes in that channel', async () => {
    const { page } = alice;
    await page.getByRole('button', { name: OTHER, exact: true }).click();
    await timeline(page, OTHER).waitFor();
    await page.keyboard.type('hello there');
    assert.equal(await composer(page).inputValue(), 'hello there');
    await composer(page).fill('');
  });

  it('while shortcuts after a click on a channel stay shortcuts', async () => {
    const { page } = alice;
    await page.getByRole('button', { name: CHANNEL, exact: true }).click();
    await timeline(page).waitFor();
    await page.keyboard.press('Control+k');
    const switcher = page.getByRole('dialog', { name: 'Quick switcher' });
    await switcher.waitFor();
    await page.keyboard.press('Escape');
    await switcher.waitFor({ state: 'hidden' });
    assert.equal(await composer(page).inputValue(), '');
  });

  it('but not while the settings page or a sheet lies over it', async () => {
    const { page } = alice;
    const cover = [
      {
        what: 'the settings page',
        open: async () => {
          await page.getByRole('button', { name: 'Settings' }).click();
          const settings = page.getByRole('region', { name: 'Settings' });
          await settings.waitFor();
          return settings;
        },
        spot: (over) => over.locator('#settings-pane-title'),
        close: () => page.getByRole('button', { name: 'Back' }).click(),
      },
      {
        what: 'a sheet',
        open: async () => {
          await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click({ button: 'right' });
          await page.getByRole('menu').getByRole('menuitem', { name: 'Space settings' }).click();
          const sheet = page.getByRole('dialog', { name: 'Space settings' });
          await sheet.waitFor();
          return sheet;
        },
        spot: (over) => over.getByRole('heading', { name: 'Space settings' }),
        close: () => page.getByRole('button', { name: 'Done' }).click(),
      },
    ];
    for (const { what, open, spot, close } of cover) {
      const over = await open();
      // A click on an empty spot leaves nothing focused that takes text.
      await spot(over).click();
      await page.keyboard.type(`typed over ${what}`);
      await page.keyboard.press('Enter');
      assert.equal(await composer(page).inputValue(), '', what);
      await close();
      await over.waitFor({ state: 'hidden' });
    }
    // Whatever Enter had sent would come before this message.
    await composer(page).fill('after the covers');
    await composer(page).press('Enter');
    await message(page, 'after the covers').waitFor();
    assert.equal(await timeline(page).getByText(/^typed over/).count(), 0);
  });

  it('writes at a line height of 1.4 and shows messages at 1.45, both at the chat text size', async () => {
    const { page } = alice;
    const lines = await page.evaluate(() => {
      const ratio = (element) => {
        const style = getComputedStyle(element);
        return { size: style.fontSize, ratio: Math.round((parseFloat(style.lineHeight) / parseFloat(style.fontSize)) * 100) / 100 };
      };
      return {
        composer: ratio(document.querySelector('textarea[aria-label="Message input"]')),
        message: ratio(document.querySelector('[data-timeline-scroller] .message-content')),
      };
    });
    assert.deepEqual(lines, { composer: { size: '14px', ratio: 1.4 }, message: { size: '14px', ratio: 1.45 } });
  });

  it('leave no page errors behind', () => {
    for (const { errors } of [alice, bob]) assert.deepEqual(errors, []);
  });
});
