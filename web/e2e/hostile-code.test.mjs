// Code that makes the highlighter's grammars take seconds to minutes: text files of six kinds opened
// in their previews, and a long code block that the timeline mounts again each time it is scrolled
// past. The page's thread must never stop: a long-task observer and a heartbeat watch it. Ordinary
// code of 10 000 characters is still coloured.
import { before, describe, it } from 'node:test';
import { assertRunning, FILES_SHOWN, HOSTILE_FILES, HOSTILE_MOUNTED, PLAIN_STATE, READ, scrollTimeline, seedCodeAttack, WATCH } from './lib/code-attack.mjs';
import { addPerson, frames } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const SPACE = 'Parsing Yard';
const CHANNEL = 'general';

const { chat, openAs } = await browserTests();

let page;

before(async () => {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const { channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: SPACE, channels: [{ kind: 'text', name: CHANNEL }] });
  await seedCodeAttack(chat.control, channels[0].id, alice.id);
  ({ page } = await openAs(alice));
  await page.evaluate(WATCH);
  await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: SPACE }).click();
  await page.getByRole('button', { name: CHANNEL, exact: true }).click();
  await page.getByText('Files to look at').waitFor();
});

/** Clicks every button of that name; each turns into its counterpart once clicked. */
async function clickEach(name) {
  const buttons = page.getByRole('button', { name });
  for (let left = await buttons.count(); left > 0; left--) await buttons.first().click();
}

const longest = async (what) => assertRunning(await page.evaluate(READ), what);

describe('code that the highlighter chokes on', () => {
  it('colours ordinary code of 10 000 characters', async () => {
    await page.waitForFunction(PLAIN_STATE + " === 'coloured'", null, { timeout: 20_000 });
  });

  it('opens six previews of 100 000 characters without stopping the page', async () => {
    await page.evaluate(WATCH);
    await clickEach('Show text');
    await page.waitForFunction(`(${FILES_SHOWN}).shown === ${HOSTILE_FILES.length}`, null, { timeout: 30_000 });
    // The worker gives up on each within its time limit; wait for all of them to be settled.
    await page.waitForTimeout(HOSTILE_FILES.length * 5000 + 2000);
    await frames(page);
    await longest('six previews');
  });

  it('scrolls a message with a 100 000-character block into view and out again three times without stopping the page', async () => {
    await clickEach('Hide text');
    await page.evaluate(WATCH);
    for (let round = 0; round < 3; round++) {
      await page.waitForFunction(`${scrollTimeline(true)} && ${HOSTILE_MOUNTED}`, null, { timeout: 30_000, polling: 200 });
      await page.waitForTimeout(round === 0 ? 7000 : 500);
      await page.getByRole('button', { name: 'Jump to the present' }).click();
      await page.waitForFunction(`!${HOSTILE_MOUNTED}`, null, { timeout: 10_000 });
      await frames(page);
    }
    await longest('three scrolls past the block');
  });
});
