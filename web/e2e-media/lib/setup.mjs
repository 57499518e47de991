// What every media test file starts with: the voice harness page built and served from 127.0.0.1,
// and, unless left out, the real media server with a chat server double that hands out its rooms.
// All of it, with the Chromiums opened on the harness and a program's home folder, is stopped or
// removed once the file's tests ran.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after } from 'node:test';
import { inLoopbackOnlyNamespace, MEDIA_CONFIG, startMediaServer } from '../../../testing/livekit/media-server.mjs';
import { startChatServer } from '../../e2e/lib/chat-server.mjs';
import { launchChromium } from '../../e2e/lib/site.mjs';
import { buildHarness, launchWithMicrophone, serveFolder } from './voice-site.mjs';

/**
 * Starts the services and resolves to `{ media, chat, site, url, home, appdata, openHarness, atEnd }`.
 * `voice: false` leaves the media server and the chat server double out. `home` (a name prefix)
 * makes a temporary home folder for the program with an `appdata` folder in it. `atEnd(fn)` runs
 * `fn` at the end before anything of the set-up stops (the program, a tray, a service of the file's).
 */
export async function mediaTests({ voice = true, home: homePrefix } = {}) {
  if (voice) assert.ok(inLoopbackOnlyNamespace(), 'media tests run only through scripts/in-netns');
  const started = { browsers: [], first: [] };
  // Registered before anything starts, so that whatever did start is stopped even when the rest failed.
  after(async () => {
    for (const stop of started.first) await stop();
    await Promise.all(started.browsers.map((browser) => browser.close()));
    await started.chat?.stop();
    await started.media?.stop();
    started.site?.close();
    if (started.harness) rmSync(started.harness, { recursive: true, force: true });
    if (started.home) rmSync(started.home, { recursive: true, force: true });
  });
  if (homePrefix) {
    started.home = mkdtempSync(join(tmpdir(), homePrefix));
    mkdirSync(join(started.home, 'appdata'));
  }
  await Promise.all([
    buildHarness().then((harness) => (started.harness = harness)),
    voice && startMediaServer().then((media) => (started.media = media)),
  ]);
  if (voice) started.chat = await startChatServer(['--media-url', started.media.url, '--media-config', resolve(MEDIA_CONFIG)]);
  started.site = await serveFolder(started.harness);
  const url = `http://127.0.0.1:${started.site.address().port}/index.html`;
  return {
    media: started.media,
    chat: started.chat,
    site: started.site,
    url,
    home: started.home,
    appdata: started.home && join(started.home, 'appdata'),
    atEnd: (stop) => started.first.push(stop),
    /**
     * A Chromium on the harness page once `ready` holds there (waited for up to `timeout` ms when
     * given); its microphone plays `wav`, or it has none without one. Page errors are kept in
     * `problems`.
     */
    async openHarness(wav, { ready = () => window.voiceCheck !== undefined, timeout } = {}) {
      const browser = await (wav ? launchWithMicrophone(wav) : launchChromium());
      started.browsers.push(browser);
      const tab = await browser.newPage();
      const problems = [];
      tab.on('pageerror', (error) => problems.push(String(error)));
      await tab.goto(url);
      await tab.waitForFunction(ready, null, timeout === undefined ? {} : { timeout });
      return { browser, tab, problems };
    },
  };
}
