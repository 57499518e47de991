// The program's own engine against code that makes the highlighter's grammars take seconds to
// minutes: six text previews of 100 000 characters and a long code block scrolled past three times.
// A long-task observer and a heartbeat in the page watch its thread; ordinary code of 10 000
// characters is still coloured.
import { after, before, describe, test } from 'node:test';
import { assertRunning, FILES_SHOWN, HOSTILE_FILES, HOSTILE_MOUNTED, PLAIN_STATE, READ, scrollTimeline, seedCodeAttack, WATCH } from '../../web/e2e/lib/code-attack.mjs';
import { startSignedIn } from './lib/signed-in.mjs';
import { clickButton, text, waitUntil } from './lib/ui.mjs';

const SPACE = 'Parsing Yard';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the program against code the highlighter chokes on', () => {
  let run;
  let page;

  before(async () => {
    run = await startSignedIn({ profile: 'hostile-code-check', username: 'parser' });
    page = run.page;
    const me = await page.evaluate(`qmShell.invoke('session_get', { server: ${JSON.stringify(run.server.origin)} }).then((s) => JSON.parse(s).userId)`);
    const { channels } = await run.server.control('POST', '/spaces', { ownerId: me, name: SPACE, channels: [{ kind: 'text', name: 'general' }] });
    await seedCodeAttack(run.server.control, channels[0].id, me);
    // A fresh start of the page brings the new space with it.
    await page.evaluate('location.reload(), true');
    await waitUntil(page, `[...document.querySelectorAll('button')].some((b) => b.getAttribute('aria-label') === ${JSON.stringify(SPACE)})`, 'the new space', 30000);
    await page.evaluate(WATCH);
    await clickButton(page, SPACE);
    await clickButton(page, 'general');
    await waitUntil(page, `document.body.innerText.includes('Files to look at')`, 'the seeded messages', 30000);
  });

  after(async () => {
    page?.close();
    await run?.stop();
  });

  const longest = async (what) => assertRunning(await page.evaluate(READ), what);

  test('ordinary code of 10 000 characters is coloured', async () => {
    await waitUntil(page, `${PLAIN_STATE} === 'coloured'`, 'the coloured ordinary block', 30000);
  });

  test('six previews of 100 000 characters leave the page running', async () => {
    await page.evaluate(WATCH);
    for (let k = 0; k < HOSTILE_FILES.length; k++) await clickButton(page, text('chat.snippetShow'));
    await waitUntil(page, `(${FILES_SHOWN}).shown === ${HOSTILE_FILES.length}`, 'the six previews', 30000);
    // The worker gives up on each within its time limit; wait for all of them to be settled.
    await sleep(HOSTILE_FILES.length * 5000 + 3000);
    await longest('six previews');
  });

  test('a 100 000-character block scrolled into view and out again three times leaves the page running', async () => {
    for (let k = 0; k < HOSTILE_FILES.length; k++) await clickButton(page, text('chat.snippetHide'));
    await page.evaluate(WATCH);
    for (let round = 0; round < 3; round++) {
      await waitUntil(page, `${scrollTimeline(true)} && ${HOSTILE_MOUNTED}`, 'the long block in view', 30000);
      await sleep(round === 0 ? 7000 : 1000);
      await clickButton(page, text('chat.jumpToPresent'));
      await waitUntil(page, `!(${HOSTILE_MOUNTED})`, 'the long block out of view', 15000);
    }
    await longest('three scrolls past the block');
  });
});
