// A picture that unpacks into gigabytes: another member posts a 1-bit PNG of 20,000 × 20,000 pixels
// (about 48 KB) as an image in the channel the program has open. Prints how much the program's
// process tree grows (counted as if alone, bench/lib/tree-memory.mjs) once it shows in the
// timeline, and once the image viewer is opened on a message whose thumbnail is a small picture and
// whose whole file is the bomb (such a record comes by the gateway, as a hostile server could send
// it); and what the timeline drew for it (target: at most 100 MiB growth at each point).
// Run: scripts/with-services node bench/picture-bomb.mjs [--settle-seconds 5]   (after `make build`)
import { parseArgs } from 'node:util';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { figure, loadBound, waitUntil } from './lib/load.mjs';
import { openChannel, programSignedIn, seedSpace } from './lib/signed-in.mjs';
import { pngBomb, pngFile } from './lib/png.mjs';
import { treeMemory } from './lib/tree-memory.mjs';

const { values: opts } = parseArgs({ options: { 'settle-seconds': { type: 'string', default: '5' } } });
const settleMs = Number(opts['settle-seconds']) * 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SPACE = 'Bench Works';
const CHANNEL = 'pictures';
const TARGET_MIB = 100;

const bomb = pngBomb();
const small = pngFile(64, 48, 8, 2, Buffer.alloc((64 * 3 + 1) * 48, 0x40));

const chat = await startChatServer();
const world = await seedSpace(chat.control, SPACE, [
  { name: CHANNEL, seed: ({ user, other }) => ({ count: 30, authorIds: [user.id, other.id], content: 'Message {n}', stepMs: 60_000 }) },
]);
const token = await world.session();
const api = async (path) => (await fetch(`${chat.origin}/api/v1${path}`, { headers: { authorization: `Bearer ${token}` } })).json();
const channelId = world.channels.find((c) => c.name === CHANNEL).id;
const other = world.other.id;

const run = await programSignedIn(chat.origin, token, world.user);
const settled = async () => (await sleep(settleMs), treeMemory(run.pid).alone);
try {
  await openChannel(run.page, SPACE, CHANNEL);
  // Past the trim that the page asks for 15 s after it is ready, which would hide any growth.
  await sleep(loadBound(20_000));
  const before = await settled();
  figure(`signed in, channel open: ${before.toFixed(0)} MiB`);

  // The bomb as any member would post it: the server takes the file's own header for its size.
  const { control } = chat;
  const posted = await control('POST', '/messages', {
    channelId,
    publish: true,
    messages: [{ authorId: other, content: 'look at this', attachments: [{ filename: 'bomb.png', contentType: 'image/png', base64: bomb.toString('base64') }] }],
  });
  const bombId = posted.ids[0];
  const drawn = await waitUntil(
    () => run.page.evaluate(`(() => {
      const row = document.querySelector('[data-message-id="${bombId}"]');
      if (!row) return null;
      if (row.querySelector('.file')) return 'file card';
      if (row.querySelector('img')) return 'image';
      return null;
    })()`),
    20_000,
    { what: 'the bomb never showed' },
  );
  const timeline = await settled();
  figure(`the bomb (${bomb.length.toLocaleString('en')} bytes) in the timeline, drawn as ${drawn}: +${(timeline - before).toFixed(0)} MiB (target ${TARGET_MIB})`);

  // A record whose thumbnail is small and whose whole file is the bomb, opened in the viewer.
  const withSmall = await control('POST', '/messages', {
    channelId,
    messages: [{ authorId: other, content: 'small', attachments: [{ filename: 'small.png', contentType: 'image/png', base64: small.toString('base64') }] }],
  });
  const page = await api(`/channels/${channelId}/messages?limit=5`);
  const smallMessage = page.find((m) => m.id === withSmall.ids[0]);
  const bombMessage = page.find((m) => m.id === bombId);
  const hostile = {
    ...smallMessage,
    id: String(BigInt(withSmall.ids[0]) + 1000n),
    content: 'open me',
    attachments: [{ ...smallMessage.attachments[0], id: String(BigInt(withSmall.ids[0]) + 1001n), filename: 'bomb.png', url: bombMessage.attachments[0].url, width: 64, height: 48 }],
  };
  await control('POST', '/gateway/push', { op: 'message_create', d: hostile, userId: world.user.id });
  const opened = await run.page.evaluate(`(async () => {
    for (const end = Date.now() + ${loadBound(20_000)}; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const button = document.querySelector('[data-message-id="${hostile.id}"] button.image');
      if (button) { button.click(); break; }
    }
    for (const end = Date.now() + ${loadBound(10_000)}; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const img = document.querySelector('dialog.viewer img');
      if (img && img.complete) return img.getAttribute('src').includes('small.png') ? 'the thumbnail' : 'the whole file';
    }
    return document.querySelector('dialog.viewer') ? 'nothing' : 'no viewer';
  })()`);
  const viewer = await settled();
  figure(`the viewer on the bomb behind a small thumbnail, showing ${opened}: +${(viewer - timeline).toFixed(0)} MiB over the timeline, +${(viewer - before).toFixed(0)} MiB in all (target ${TARGET_MIB})`);
} finally {
  await run.stop();
  await chat.stop();
}

