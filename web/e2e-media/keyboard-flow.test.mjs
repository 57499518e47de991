// The program's main flows by keyboard alone, inside a loopback-only network namespace: the real
// quillmarch, driven only by key presses (over the DevTools protocol, through the engine's input
// handling): sign in, switch space and channel, reply to, react to and edit messages (grouped
// ones among them) in the timeline, write, join and leave a voice channel on the real media
// server, and open and close the settings page.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { describe, it } from 'node:test';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { focused, press, pressUntil, typeKeys } from '../../testing/program/lib/keys.mjs';
import { text, waitUntil } from '../../testing/program/lib/ui.mjs';
import { addPerson, seedRun } from '../e2e/lib/people.mjs';
import { programEnv, watchVoiceLog } from './lib/program-voice.mjs';
import { mediaTests } from './lib/setup.mjs';
import { toneWav } from './lib/voice-site.mjs';

// The password addPerson gives everyone.
const PASSWORD = 'quiet lantern 42';

assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
const { chat, home, appdata, atEnd } = await mediaTests({ home: 'qm-keyboard-flow-' });
const env = programEnv(home, toneWav(440));

let program;
let page;
atEnd(async () => {
  page?.close();
  await program?.stop();
});

const voiceLog = [];

async function seed() {
  const alice = await addPerson(chat.control, 'alice', 'Alice Archer');
  const bob = await addPerson(chat.control, 'bob', 'Bob Brook');
  await chat.control('POST', '/spaces', { ownerId: bob.id, name: 'Attic', memberIds: [alice.id], channels: [{ kind: 'text', name: 'notes' }] });
  const { channels } = await chat.control('POST', '/spaces', {
    ownerId: bob.id,
    name: 'Hall',
    memberIds: [alice.id],
    channels: [{ kind: 'text', name: 'general' }, { kind: 'text', name: 'random' }, { kind: 'voice', name: 'Lounge' }],
  });
  const general = channels.find((c) => c.name === 'general');
  await seedRun(chat.control, general.id, [
    [bob, 'Bob one'],
    [bob, 'Bob two'],
    [alice, 'Alice one'],
    [alice, 'Alice two'],
  ]);
  return { general, token: bob.token };
}

/** The channel's messages as the server holds them. */
async function messagesOf(world) {
  const response = await fetch(`${chat.origin}/api/v1/channels/${world.general.id}/messages?limit=50`, { headers: { Authorization: `Bearer ${world.token}` } });
  return response.json();
}

async function until(check, what, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} never came; the focus is on ${JSON.stringify(await focused(page))}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const title = () => page.evaluate(`document.querySelector('.titlebar h1')?.textContent.trim() ?? null`);
const isComposer = (at) => at.name.startsWith(text('chat.composer'));

/** Opens a space or channel through the quick switcher: Ctrl+K, its name, Enter. */
async function switchTo(name) {
  // A Ctrl+K that comes while the page still settles from the last jump is now and then lost
  // (once in two fresh runs, not seen by hand); a user presses again, and so does the check.
  for (let attempt = 1; ; attempt++) {
    await press(page, 'Control+k');
    try {
      await until(async () => (await focused(page)).tag === 'input', 'the quick switcher', 3000);
      break;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  await typeKeys(page, name);
  await press(page, 'Enter');
}

/** Into the timeline (from the composer, Shift+Tab), onto the message `wanted` with the arrow keys. */
async function onMessage(wanted) {
  if (!(await focused(page)).onMessage) await pressUntil(page, (at) => at.onMessage, 'the timeline', { key: 'Shift+Tab', most: 4 });
  for (let i = 0; i < 10 && (await focused(page)).message !== wanted; i++) await press(page, 'ArrowUp');
  assert.equal((await focused(page)).message, wanted);
}

describe('the program by keyboard alone', () => {
  it('signs in, moves around, acts on messages, writes, joins voice and opens the settings', { timeout: 300_000 }, async () => {
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const world = await seed();
    ({ program, page } = await startWithPage({ args: ['--profile', 'keyboard-flow'], appdata, env }));
    await watchVoiceLog(page, voiceLog);

    // Sign in: the form puts the focus on its first field at each step.
    await waitUntil(page, `field(${JSON.stringify(text('server.address'))}) === document.activeElement`, 'the server address field focused');
    await typeKeys(page, chat.origin);
    await press(page, 'Enter');
    await waitUntil(page, `field(${JSON.stringify(text('auth.username'))}) === document.activeElement`, 'the username field focused');
    await typeKeys(page, 'alice');
    await press(page, 'Tab');
    await typeKeys(page, PASSWORD);
    await press(page, 'Enter');
    await waitUntil(page, `document.querySelector('.layout') !== null`, 'the signed-in layout');

    // Space and channel: the quick switcher, and Alt+arrows between channels.
    await switchTo('Attic');
    await until(async () => (await title()) === 'notes', 'the Attic space');
    await switchTo('general');
    await until(async () => (await title()) === 'general', 'the general channel');
    await press(page, 'Alt+ArrowDown');
    await until(async () => (await title()) === 'random', 'the next channel');
    await press(page, 'Alt+ArrowUp');
    await until(async () => (await title()) === 'general', 'the channel before');
    await waitUntil(page, `document.querySelector('article[aria-label$="Alice two"]')`, 'the messages');

    // Write: a letter typed anywhere goes to the composer.
    await typeKeys(page, 'Hello by keys');
    assert.ok(isComposer(await focused(page)));
    await press(page, 'Enter');
    await until(async () => (await messagesOf(world)).some((m) => m.content === 'Hello by keys'), 'the message sent');

    // Reply to the grouped "Bob two" through its menu (Shift+F10).
    await onMessage('Bob two');
    await press(page, 'Shift+F10');
    await until(async () => (await focused(page)).name === text('chat.reply'), 'the message menu');
    await press(page, 'Enter');
    await until(async () => isComposer(await focused(page)), 'the composer replying');
    await typeKeys(page, 'an answer');
    await press(page, 'Enter');
    const bobTwo = (await messagesOf(world)).find((m) => m.content === 'Bob two');
    await until(async () => (await messagesOf(world)).some((m) => m.content === 'an answer' && m.replyToId === bobTwo.id), 'the reply');

    // React to it through its own action and the picker (the context-menu key opens the menu too).
    await onMessage('Bob two');
    await press(page, 'ContextMenu');
    await until(async () => (await focused(page)).name === text('chat.reply'), 'the menu by the context-menu key');
    await press(page, 'Escape');
    await until(async () => (await focused(page)).onMessage, 'the focus back on the message');
    await pressUntil(page, (at) => at.name === text('chat.react'), 'the react action', { most: 3 });
    await press(page, 'Enter');
    await press(page, 'Enter');
    await until(async () => (await messagesOf(world)).find((m) => m.content === 'Bob two')?.reactions?.some((r) => r.emoji === '👍'), 'the reaction');

    // Edit the grouped "Alice two" through its action.
    await press(page, 'End');
    await onMessage('Alice two');
    await pressUntil(page, (at) => at.name === text('chat.edit'), 'the edit action', { most: 4 });
    await press(page, 'Enter');
    await until(async () => isComposer(await focused(page)), 'the composer editing');
    await press(page, 'Control+a');
    await typeKeys(page, 'Alice two, edited');
    await press(page, 'Enter');
    await until(async () => (await messagesOf(world)).some((m) => m.content === 'Alice two, edited'), 'the edit');

    // Voice: Tab back to the voice channel, Enter joins; Tab to the panel's Disconnect, Enter leaves.
    const join = `Lounge – ${text('voice.join')}`;
    await pressUntil(page, (at) => at.name === join, 'the voice channel', { key: 'Shift+Tab' });
    await press(page, 'Enter');
    await until(() => voiceLog.some(({ line }) => line.startsWith('voice connected')), 'voice connected', 60_000);
    await pressUntil(page, (at) => at.name === text('voice.disconnect'), 'the disconnect button');
    await press(page, 'Enter');
    await waitUntil(page, `button(${JSON.stringify(join)})`, 'the channel offered to join again', 30_000);

    // Settings: Ctrl+, from the composer; its heading has the focus, typing there sends nothing,
    // Escape closes it and the focus is back in the composer.
    await typeKeys(page, 'x');
    await press(page, 'Control+Comma');
    await until(async () => (await focused(page)).inSettings, 'the settings page with the focus');
    await typeKeys(page, 'hidden');
    await press(page, 'Enter');
    await press(page, 'Escape');
    await until(async () => isComposer(await focused(page)), 'the focus back in the composer');
    assert.ok(!(await messagesOf(world)).some((m) => m.content.includes('hidden')));
  });
});
