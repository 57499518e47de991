// What a screen reader gets from the real program: its tree and its events read over the desktop's
// accessibility bus (AT-SPI, with pyatspi as a screen reader reads them), signed in to a space of
// two text channels with a second member who writes. The page is shown once, its landmarks and
// headings are there by name, and a message that arrives in the open channel is announced (or
// shown as a notification to a reader that listens for no announcements); what the web engine does
// not pass on (heading levels, the current channel, the landmarks' kinds) is checked as a known
// gap, so that an engine that gives it turns those checks green.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startSignedIn } from './lib/signed-in.mjs';
import { clickButton, text, waitUntil } from './lib/ui.mjs';

const CLIENT = fileURLToPath(new URL('./lib/atspi-client.py', import.meta.url));
const ARTIFACTS = fileURLToPath(new URL('../../build/test-artifacts/accessibility/', import.meta.url));
// Debian's Python, which has pyatspi (python3-pyatspi); not one a developer put first on PATH.
const PYTHON = '/usr/bin/python3';
const SPACE = 'Reading Room';
const OTHER = { username: 'reader', password: 'long enough pw', displayName: 'Rita Reader' };

/** The program's accessible objects as the bus gives them, in tree order. */
function readTree(pid) {
  const run = spawnSync(PYTHON, [CLIENT, 'tree', String(pid)], { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, `the tree reader failed: ${run.stdout} ${run.stderr}`);
  return run.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

/** Listens to the program's accessibility events from the moment the listener is registered. */
async function listenEvents(pid, names = []) {
  const child = spawn(PYTHON, [CLIENT, 'events', String(pid), ...names], { stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const seen = [];
  const waiters = new Set();
  createInterface({ input: child.stdout }).on('line', (line) => {
    const event = JSON.parse(line);
    seen.push(event);
    for (const waiter of waiters) waiter();
  });
  const until = (accept, what, timeoutMs = 20000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const found = seen.find(accept);
        if (!found) return;
        clearTimeout(timer);
        waiters.delete(check);
        resolve(found);
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`${what} never came; the bus brought: ${JSON.stringify(seen.slice(-20))}`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });
  await until((e) => e.ready, 'the event listener');
  // Done once the listener has left the bus (and the registry has forgotten what it listened for).
  const stop = async () => {
    child.stdin.end();
    await ended;
  };
  return { seen, until, stop };
}

describe('the program on the accessibility bus', () => {
  let run;
  let page;
  let channels;
  let other;
  let tree;

  before(async () => {
    // The desktop's accessibility bus, running before the program starts as on a desktop session.
    const bus = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'], { encoding: 'utf8' });
    assert.equal(bus.status, 0, `no accessibility bus: ${bus.stderr}`);
    run = await startSignedIn({
      profile: 'accessibility-check',
      username: 'listener',
      // The toolkit's bridge goes on the bus only while assistive technology is running, or when asked.
      env: { QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' },
    });
    page = run.page;
    const me = await page.evaluate(`qmShell.invoke('session_get', { server: ${JSON.stringify(run.server.origin)} }).then((s) => JSON.parse(s).userId)`);
    other = await run.server.control('POST', '/users', OTHER);
    ({ channels } = await run.server.control('POST', '/spaces', {
      ownerId: me,
      name: SPACE,
      memberIds: [other.id],
      channels: [
        { kind: 'text', name: 'general' },
        { kind: 'text', name: 'quiet' },
      ],
    }));
    await run.server.control('POST', '/messages', { channelId: channels[0].id, messages: [{ authorId: other.id, content: 'Welcome in.' }] });
    await page.evaluate('location.reload(), true');
    await waitUntil(page, `[...document.querySelectorAll('button')].some((b) => b.getAttribute('aria-label') === ${JSON.stringify(SPACE)})`, 'the new space', 30000);
    await clickButton(page, SPACE);
    await clickButton(page, 'general');
    await waitUntil(page, `document.body.innerText.includes('Welcome in.')`, 'the channel with its message', 30000);
    tree = readTree(run.program.child.pid);
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(`${ARTIFACTS}tree.jsonl`, tree.map((n) => JSON.stringify(n)).join('\n') + '\n');
  });

  after(async () => {
    page?.close();
    await run?.stop();
  });

  const named = (name) => tree.filter((n) => n.name === name);

  test('the page is on the bus once, as a web document', () => {
    const documents = tree.filter((n) => n.role === 'document web');
    assert.equal(documents.length, 1, `documents: ${JSON.stringify(documents)}`);
  });

  test('headings and landmarks are there by name', () => {
    assert.ok(named('general').some((n) => n.role === 'heading'), 'the channel title as a heading');
    assert.ok(named(text('server.spaces')).length > 0, 'the spaces navigation');
  });

  // What the page does where the engine drops aria-current (web/src/core/current-marks.ts).
  test('the current channel and space are described as current', () => {
    const current = named('general').find((n) => n.role === 'push button' && n.states.includes('focusable'));
    assert.equal(current?.description, text('common.current'), JSON.stringify(current));
    assert.ok(named(SPACE).some((n) => n.role === 'push button' && n.description === text('common.current')), 'the open space');
    const others = tree.filter((n) => n.role === 'push button' && n.description === text('common.current'));
    assert.ok(others.length <= 3, `only what is current: ${JSON.stringify(others.map((n) => n.name))}`);
  });

  // What Chromium gives a screen reader for the same page and the program's engine does not (see
  // the README's accessibility section): these run and report, and fail nothing while the gap lasts.
  const ENGINE_GAP = 'the web engine passes no such attribute or role to the accessibility bus';
  const spacesNav = () => named(text('server.spaces')).find((n) => n.role !== 'push button');

  test('a heading carries its level', { todo: ENGINE_GAP }, () => {
    const heading = named('general').find((n) => n.role === 'heading');
    assert.equal(heading?.attributes.level, '1');
  });

  test('the current channel is marked as current', { todo: ENGINE_GAP }, () => {
    const current = named('general').find((n) => n.role === 'push button' && n.states.includes('focusable'));
    assert.ok(current?.attributes.current === 'page' || current?.states.includes('selected'), JSON.stringify(current));
  });

  test('the navigations and the main area are landmarks', { todo: ENGINE_GAP }, () => {
    assert.equal(spacesNav()?.role, 'landmark');
    assert.ok(tree.some((n) => n.role === 'landmark' && n.attributes['xml-roles'] === 'main'));
  });

  test('a live region says that it is one', { todo: ENGINE_GAP }, () => {
    assert.ok(tree.some((n) => n.attributes['container-live'] === 'polite' || n.attributes.live === 'polite'));
  });

  test('the typing line, a polite live region, is announced as it changes', async () => {
    const events = await listenEvents(run.program.child.pid);
    try {
      await run.server.control('POST', '/gateway/push', { op: 'typing_start', d: { channelId: channels[0].id, userId: other.id } });
      const typing = text('chat.typingOne').replace('{name}', OTHER.displayName);
      // The page sets the name apart with direction isolates, as it shows it.
      const plain = (value) => String(value).replace(/[\u2066-\u2069]/g, '');
      const said = await events.until((e) => e.type === 'object:announcement' && plain(e.data) === typing, 'the typing announcement');
      assert.equal(said.detail1, 1, 'polite');
    } finally {
      await events.stop();
    }
  });

  test('to a reader that listens for no announcements, a message that arrives shows as a notification', async () => {
    const events = await listenEvents(run.program.child.pid, ['object:state-changed:showing']);
    try {
      await run.server.control('POST', '/messages', { channelId: channels[0].id, publish: true, messages: [{ authorId: other.id, content: 'Anyone there?' }] });
      const shown = await events.until(
        (e) => e.type === 'object:state-changed:showing' && e.detail1 === 1 && e.role === 'notification',
        'the notification',
      );
      assert.equal(shown.name, `${OTHER.displayName}: Anyone there?`);
    } finally {
      await events.stop();
    }
  });

  test('messages that arrive in the open channel are announced, each of them', async () => {
    const events = await listenEvents(run.program.child.pid);
    try {
      const messages = [{ authorId: other.id, content: 'Lunch at noon?' }, { authorId: other.id, content: 'Or at one?' }];
      await run.server.control('POST', '/messages', { channelId: channels[0].id, publish: true, messages });
      const said = () => events.seen.filter((e) => e.type === 'object:announcement').map((e) => e.data).join(' ');
      for (const { content } of messages) {
        await events.until(() => said().includes(`${OTHER.displayName}: ${content}`), `the announcement of "${content}"`);
      }
      assert.ok(events.seen.filter((e) => e.type === 'object:announcement').every((e) => e.detail1 === 1), 'polite');
    } finally {
      await events.stop();
    }
  });
});
