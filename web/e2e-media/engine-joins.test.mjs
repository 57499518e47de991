// The program's web engine (Qt WebEngine, the pinned runtime) joining encrypted rooms again and again:
// with the encryption worker script on the page's thread, every join hears the other member's tone
// and no renderer is lost. Runs through scripts/in-netns and scripts/with-services (its display).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { describe, it } from 'node:test';
import { Cdp, freePort } from '../../testing/program/lib/program.mjs';
import { mediaTests } from './lib/setup.mjs';
import { joinWithin, toneWav } from './lib/voice-site.mjs';

const HOST = process.env.QM_WEB_ENGINE_HOST;
const JOINS = 30;
const PASSWORD = 'long enough pw';
const TONE = 523;

assert.ok(HOST, 'QM_WEB_ENGINE_HOST names the page host built with the program');
const { chat, url, openHarness, atEnd } = await mediaTests();

let host;
let hostLog = '';
atEnd(() => host?.kill('SIGKILL'));

async function targets(port) {
  try {
    return await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  } catch {
    return [];
  }
}

/** The host on the harness page, with the engine's fake microphone silent and remote debugging on. */
async function startHost(url) {
  const port = await freePort();
  const env = {
    ...process.env,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns --autoplay-policy=no-user-gesture-required',
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  host = spawn(HOST, [url], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  host.stderr.on('data', (chunk) => (hostLog += chunk));
  const deadline = Date.now() + 30_000;
  for (;;) {
    const page = (await targets(port)).find((t) => t.type === 'page' && t.url.startsWith(url));
    if (page) {
      const cdp = await Cdp.connect(page.webSocketDebuggerUrl);
      while ((await cdp.evaluate('typeof window.voiceCheck')) !== 'object') await new Promise((r) => setTimeout(r, 50));
      return cdp;
    }
    if (Date.now() > deadline || host.exitCode !== null) throw new Error(`the page host did not come up:\n${hostLog}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('the program web engine in encrypted rooms', () => {
  it(`hears the other member in ${JOINS} joins in a row and loses no renderer`, { timeout: 240_000 }, async () => {
    const alice = await chat.control('POST', '/users', { username: 'alice', password: PASSWORD });
    const bob = await chat.control('POST', '/users', { username: 'bob', password: PASSWORD });
    const { channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [bob.id] });
    const options = (username, extra = {}) => ({ server: chat.origin, username, password: PASSWORD, channelId: channels[0].id, ...extra });

    const { tab: speaker } = await openHarness(toneWav(TONE));
    await joinWithin(speaker, 'alice', options('alice'));

    const engine = await startHost(url);
    const heardTone = [];
    for (let i = 0; i < JOINS; i++) {
      let timer;
      const stuck = new Promise((_, fail) => {
        timer = setTimeout(async () => fail(new Error(`join ${i + 1} stopped at: ${await engine.evaluate('window.voiceCheck.step()').catch(() => 'unknown')}`)), 60_000);
      });
      await Promise.race([engine.evaluate(`window.voiceCheck.join(${JSON.stringify(options('bob', { onPageThread: true }))})`), stuck]).finally(() => clearTimeout(timer));
      const end = Date.now() + 10_000;
      let reading;
      do {
        await new Promise((r) => setTimeout(r, 100));
        reading = JSON.parse(await engine.evaluate('JSON.stringify(window.voiceCheck.heard())'))[alice.id];
      } while (!(reading && Math.abs(reading.peakHz - TONE) <= 12 && reading.peakDb > -60) && Date.now() < end);
      heardTone.push(Boolean(reading && Math.abs(reading.peakHz - TONE) <= 12 && reading.peakDb > -60));
      await engine.evaluate('window.voiceCheck.leave()');
    }
    assert.deepEqual(heardTone, Array(JOINS).fill(true));
    assert.doesNotMatch(hostLog, /renderer ended/);
    assert.equal(host.exitCode, null);
  });
});
