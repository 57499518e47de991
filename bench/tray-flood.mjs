// Other members' voice activity and the desktop's tray host: the program signed in to the chat
// server double, a space of 24 members moving between five voice channels at 20 and 200 voice
// state updates a second, and xfce4-panel's systray as the StatusNotifierItem host reading the
// program's menu over dbusmenu. Prints, idle and at each rate, the program tree's and the panel's
// CPU (% of a core) and the menu signals the host hears a second (targets at 200 a second: the host
// under 10 % of a core, at most 10 signals a second).
//
//   scripts/with-services --tray-host node bench/tray-flood.mjs [--seconds 20] [--rates 20,200]
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { startChatServer } from '../testing/program/lib/chat-server.mjs';
import { monitorSignals, waitForItem } from '../testing/program/lib/tray-host.mjs';
import { figure } from './lib/load.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { programSignedIn } from './lib/signed-in.mjs';

const { values } = parseArgs({ options: { seconds: { type: 'string', default: '20' }, rates: { type: 'string', default: '20,200' } } });
const seconds = Number(values.seconds);
const rates = values.rates.split(',').map(Number);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const MEMBERS = 24;
const VOICE_CHANNELS = 5;

/** The xfce4-panel of this display (other runs on the machine have theirs). */
function panelPid() {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').trim() !== 'xfce4-panel') continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`DISPLAY=${process.env.DISPLAY}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error('no xfce4-panel on this display: run under scripts/with-services --tray-host');
}

/** Counts the dbusmenu signals the program's menu sends. */
function countMenuSignals(service) {
  const counter = { signals: 0 };
  const monitor = monitorSignals(service, (message) => {
    if (message.interface === 'com.canonical.dbusmenu') counter.signals++;
  });
  counter.stop = () => monitor.kill();
  return counter;
}

const chat = await startChatServer();
const { control, origin } = chat;
const user = await control('POST', '/users', { username: 'bencher', displayName: 'Ben Cher', password: 'quiet lantern 42' });
const members = [];
for (let i = 0; i < MEMBERS; i++) {
  members.push(await control('POST', '/users', { username: `member${i}`, displayName: `Member ${i}`, password: 'quiet lantern 42' }));
}
const made = await control('POST', '/spaces', {
  ownerId: user.id,
  name: 'Busy',
  memberIds: members.map((m) => m.id),
  channels: [{ kind: 'text', name: 'general' }, ...Array.from({ length: VOICE_CHANNELS }, (_, i) => ({ kind: 'voice', name: `Room ${i + 1}` }))],
});
const voiceIds = made.channels.filter((c) => c.kind === 'voice').map((c) => c.id);
const token = randomBytes(24).toString('hex');
await control('POST', '/sessions', { userId: user.id, token });

const program = await programSignedIn(origin, token, user);
let exitStatus = 0;
try {
  const item = await waitForItem();
  const panel = panelPid();
  // Everyone in a room first, so that the menu has its voice items from the start.
  for (const [i, m] of members.entries()) await control('POST', '/gateway/voice', { userId: m.id, channelId: voiceIds[i % VOICE_CHANNELS] });
  await sleep(3000);

  const measure = async (rate) => {
    const counter = countMenuSignals(item.service);
    await sleep(300);
    counter.signals = 0;
    const cpu0 = [treeCpuSeconds(program.pid), treeCpuSeconds(panel)];
    const start = performance.now();
    let sent = 0;
    if (rate > 0) {
      // Paced against the clock, so that a slow answer does not lower the rate.
      const inFlight = new Set();
      while (performance.now() - start < seconds * 1000) {
        const due = start + (sent * 1000) / rate;
        const wait = due - performance.now();
        if (wait > 0) await sleep(wait);
        const m = members[Math.floor(Math.random() * MEMBERS)];
        const request = control('POST', '/gateway/voice', { userId: m.id, channelId: voiceIds[Math.floor(Math.random() * VOICE_CHANNELS)] });
        inFlight.add(request);
        request.finally(() => inFlight.delete(request));
        sent++;
        if (inFlight.size > 64) await Promise.race(inFlight);
      }
      await Promise.all(inFlight);
    } else {
      await sleep(seconds * 1000);
    }
    const elapsed = (performance.now() - start) / 1000;
    const cpu1 = [treeCpuSeconds(program.pid), treeCpuSeconds(panel)];
    counter.stop();
    const percent = (i) => ((100 * (cpu1[i] - cpu0[i])) / elapsed).toFixed(1);
    figure(
      `${rate === 0 ? 'idle' : `${(sent / elapsed).toFixed(0)} voice updates/s`}:`,
      `program tree ${percent(0)} % of a core, tray host ${percent(1)} %,`,
      `${(counter.signals / elapsed).toFixed(1)} menu signals/s over ${elapsed.toFixed(1)} s`,
    );
  };

  await measure(0);
  for (const rate of rates) await measure(rate);
} catch (error) {
  console.error(error);
  exitStatus = 1;
} finally {
  await program.stop();
  await chat.stop();
}
process.exit(exitStatus);
