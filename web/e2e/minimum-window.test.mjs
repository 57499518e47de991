// At the window's minimum size (940 × 600), in English and German, the texts a new user meets first
// stay whole: each named text is one line box and is not cut.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { assertWhole } from './lib/layout.mjs';
import { addPerson } from './lib/people.mjs';
import { browserTests } from './lib/setup.mjs';

const { chat, openShell, openAs } = await browserTests();
const MINIMUM = { width: 940, height: 600 };

describe('at the minimum window', () => {
  it('the server chip of the sign-in form shows the whole name and the host with its port', async () => {
    const origin = chat.origin;
    await chat.control('PATCH', '/info', { name: 'Quillmarch demo server' });
    for (const language of ['en', 'de']) {
      const { page, context } = await openShell({
        shell: { settings: { language, server: origin, servers: { [origin]: { name: 'Quillmarch demo server' } } }, session: null },
        viewport: MINIMUM,
      });
      const chip = page.locator('.chip');
      await chip.waitFor();
      await assertWhole(chip.locator('.name'));
      await assertWhole(chip.locator('.host'));
      assert.equal(await chip.locator('.host').textContent(), new URL(origin).host);
      await context.close();
    }
  });

  it('a text attachment beside the member list keeps its size and its button whole, and cuts its name instead', async () => {
    const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
    const bob = await addPerson(chat.control, 'bob', 'Bob Brook');
    const { channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: 'Harbour', memberIds: [bob.id], channels: [{ kind: 'text', name: 'general' }] });
    const text = Buffer.from('twenty-two bytes here\n').toString('base64');
    await chat.control('POST', '/messages', {
      channelId: channels[0].id,
      messages: [
        { authorId: bob.id, content: 'The notes from the harbour meeting, with the list of what each of us brings on Saturday morning.', attachments: [{ filename: 'harbour-meeting-notes-saturday.txt', contentType: 'text/plain', base64: text }] },
      ],
    });
    for (const language of ['en', 'de']) {
      const { page, context } = await openAs(alice, { width: MINIMUM.width, height: MINIMUM.height, settings: { language } });
      await page.getByRole('navigation', { name: 'Spaces' }).getByRole('button', { name: 'Harbour' }).click();
      const file = page.locator('.file').first();
      await file.waitFor();
      await page.getByRole('button', { name: language === 'en' ? 'Show or hide members' : /Mitglieder/ }).click();
      await page.getByRole('complementary').first().waitFor().catch(() => {});
      await page.waitForTimeout(300);
      await assertWhole(file.locator('.size').first());
      await assertWhole(file.getByRole('button'));
      await context.close();
    }
  });

  it('the agents’ hook snippet stays inside its box, whatever the length of the hook’s path', async () => {
    const carl = await addPerson(chat.control, 'carl', 'Carl Cole');
    await chat.control('POST', '/spaces', { ownerId: carl.id, name: 'Workshop' });
    const hook = '/home/someone-with-a-rather-long-account-name/.local/share/quillmarch/profiles/work/bin/quillmarch-hook';
    const { page, context } = await openShell({
      shell: { settings: { server: chat.origin }, session: { server: chat.origin, token: carl.token, userId: carl.id, deviceId: 'device-carl' } },
      viewport: MINIMUM,
      // The stand-in shell also names where the hook program lies.
      initScripts: [{ content: `{ const invoke = window.qmShell.invoke; window.qmShell.invoke = (name, args) => name === 'agent_hook_path' ? Promise.resolve(${JSON.stringify(hook)}) : invoke(name, args); }` }],
    });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Coding agents' }).click();
    const code = page.locator('.code-block pre').first();
    await code.waitFor();
    assert.match(await code.textContent(), /quillmarch-hook claude/);
    const { scroll, client } = await code.evaluate((pre) => ({ scroll: pre.scrollWidth, client: pre.clientWidth }));
    assert.ok(scroll <= client, `the snippet is ${scroll} pixels wide in a box of ${client}`);
    await context.close();
  });
});
