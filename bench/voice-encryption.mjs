// What frame encryption costs in the program's web engine (Qt WebEngine, the bare page host
// `qm_web_engine_host`) during a call with three speaking peers:
//   scripts/in-netns scripts/with-services env QM_WEB_ENGINE_HOST=build/native/qm_web_engine_host \
//     node bench/voice-encryption.mjs [--rounds 2] [--seconds 25]
// The host shows the voice harness as a member that does the program's audio work and joins, in
// turn, an encrypted room (the encryption worker in a dedicated worker, as in the program)
// and a room in clear, each with three speaking Chromium pages; per round both CPU shares, per
// process type and thread.
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { MEDIA_CONFIG, inLoopbackOnlyNamespace, startMediaServer } from '../testing/livekit/media-server.mjs';
import { Cdp, freePort } from '../testing/program/lib/program.mjs';
import { startChatServer } from '../web/e2e/lib/chat-server.mjs';
import { buildHarness, joinWithin, launchWithMicrophone, serveFolder, toneWav } from '../web/e2e-media/lib/voice-site.mjs';
import { treeCpuSeconds } from './lib/proc.mjs';
import { describeShares, threadShares, threadSnapshot } from './lib/thread-cpu.mjs';
import { loadBound, waitUntil } from './lib/load.mjs';

const { values: opts } = parseArgs({ options: { rounds: { type: 'string', default: '2' }, seconds: { type: 'string', default: '25' } } });
const PASSWORD = 'long enough pw';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
if (!inLoopbackOnlyNamespace()) throw new Error('run through scripts/in-netns: the media server stays on loopback');
if (!process.env.QM_WEB_ENGINE_HOST) throw new Error('QM_WEB_ENGINE_HOST names the page host built with the program');

const [media, harness] = await Promise.all([startMediaServer(), buildHarness()]);
const chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
const site = await serveFolder(harness);
const url = `http://127.0.0.1:${site.address().port}/index.html`;
const peers = { sealed: ['anna', 'bruno', 'clara'], clear: ['dario', 'elena', 'fritz'] };
const users = {};
for (const name of ['host', ...peers.sealed, ...peers.clear]) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
const { channels } = await chat.control('POST', '/spaces', {
  ownerId: users.anna.id,
  name: 'Hall',
  channels: [{ kind: 'voice', name: 'Sealed' }, { kind: 'voice', name: 'Clear' }],
  memberIds: Object.keys(users).filter((n) => n !== 'anna').map((n) => users[n].id),
});
const room = { sealed: channels[0].id, clear: channels[1].id };
const options = (username, kind, extra = {}) => ({ server: chat.origin, username, password: PASSWORD, channelId: room[kind], inClear: kind === 'clear', ...extra });

const browser = await launchWithMicrophone(toneWav(660, 600));
for (const kind of ['sealed', 'clear']) {
  for (const name of peers[kind]) {
    const tab = await browser.newPage();
    await tab.goto(url);
    await tab.waitForFunction(() => window.voiceCheck !== undefined, null, { timeout: loadBound(30_000) });
    await joinWithin(tab, name, options(name, kind));
  }
}

const port = await freePort();
const flags = `--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --use-file-for-fake-audio-capture=${toneWav(440, 600)} --allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns --autoplay-policy=no-user-gesture-required`;
const env = { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_CHROMIUM_FLAGS: flags };
if (process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
const host = spawn(process.env.QM_WEB_ENGINE_HOST, [url], { env, stdio: 'ignore' });
let page;
while (!page) {
  await sleep(200);
  const targets = await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.json(), () => []);
  const target = targets.find((t) => t.type === 'page' && t.url.startsWith(url));
  if (target) page = await Cdp.connect(target.webSocketDebuggerUrl);
}
await waitUntil(async () => (await page.evaluate('typeof window.voiceCheck')) === 'object', 30_000, { what: 'the page never loaded' });

async function share(kind) {
  await page.evaluate(`window.voiceCheck.join(${JSON.stringify(options('host', kind, { asProgram: true }))})`);
  await sleep(8000); // past the join's own work
  const [threads, cpu, load, start] = [threadSnapshot(host.pid), treeCpuSeconds(host.pid), loadavg()[0], performance.now()];
  await sleep(Number(opts.seconds) * 1000);
  const wall = (performance.now() - start) / 1000;
  const figure = (treeCpuSeconds(host.pid) - cpu) / wall;
  const detail = describeShares(`  ${kind}`, threadShares(threads, threadSnapshot(host.pid), wall));
  await page.evaluate('window.voiceCheck.leave()');
  await sleep(2000);
  return { figure, load, detail };
}

for (let round = 1; round <= Number(opts.rounds); round++) {
  const sealed = await share('sealed');
  const clear = await share('clear');
  const pct = (x) => `${(x * 100).toFixed(1)} %`;
  console.log(`round ${round}: encrypted ${pct(sealed.figure)} (load ${sealed.load.toFixed(1)}), in clear ${pct(clear.figure)} (load ${clear.load.toFixed(1)}) of one core; encryption ${pct(sealed.figure - clear.figure)}`);
  console.log(`${sealed.detail}\n${clear.detail}`);
}

host.kill('SIGKILL');
await browser.close();
await chat.stop();
await media.stop();
site.close();
