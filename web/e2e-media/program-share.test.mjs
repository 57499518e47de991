// services: --no-randr
// The whole program shares its screen, inside a loopback-only network namespace: the real
// quillmarch under an X display without RANDR (the web engine's capture needs that) joins an
// encrypted voice channel on the real media server, shares the display (a clock ticks on it) with
// sound, and a Chromium viewer page in the same channel receives frames of the screen's size with
// a real picture. A tone that another process plays is captured natively, sent through the byte
// channel into the stream's sound, and the viewer hears it. Stopping the share removes the
// viewer's tile while the sharer stays in the room. Then the program watches the page's stream:
// LIVE in the channel list opens the stream view with the picture, and the page ending its stream
// closes the view at once.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { before, describe, it } from 'node:test';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { clickButton, text, waitUntil } from '../../testing/program/lib/ui.mjs';
import { goLiveFromPanel, playTone, shareEnv, startClock, viewerHears, viewerSees } from './lib/program-share.mjs';
import { clickVoice, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { mediaTests } from './lib/setup.mjs';
import { toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const SHARED_TONE = 733;
const PAGE_TONE = 440;
const SCREEN = { width: 1920, height: 1080 };

assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
const { chat, home, appdata, openHarness, atEnd } = await mediaTests({ home: 'qm-program-share-' });
const env = shareEnv(home, toneWav(PAGE_TONE));

let program;
let page;
let tab;
let users;
let lounge;
let clock;
let tone;
const programLog = [];

atEnd(async () => {
  tone?.kill('SIGKILL');
  clock?.kill('SIGKILL');
  page?.close();
  await program?.stop();
});

before(async () => {
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  clock = startClock();
  users = {
    alice: await chat.control('POST', '/users', { username: 'alice', password: PASSWORD }),
    bob: await chat.control('POST', '/users', { username: 'bob', password: PASSWORD }),
  };
  const { channels } = await chat.control('POST', '/spaces', { ownerId: users.bob.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.alice.id] });
  lounge = channels[0].id;
});

const logText = () => programLog.map(({ line }) => line).join('\n');
const nearTone = (hz) => (s) => Math.abs(s.peakHz - hz) <= 12 && s.peakDb > -70;

describe('the program sharing its screen in an encrypted voice channel', () => {
  it('sends the screen with its picture and the sound another process plays', { timeout: 240_000 }, async () => {
    ({ tab } = await openHarness(toneWav(PAGE_TONE)));

    ({ program, page } = await startWithPage({ args: ['--profile', 'share-check'], appdata, env }));
    await watchVoiceLog(page, programLog);
    // The page's warnings say why a share did not start.
    page.listeners.add((message) => {
      if (message.method !== 'Runtime.consoleAPICalled' || !['warning', 'error'].includes(message.params.type)) return;
      programLog.push({ line: message.params.args.map((a) => a.value ?? a.description ?? '').join(' '), at: performance.now() });
    });
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await clickVoice(page, 'Hall', 'Lounge');
    await tab.evaluate((o) => window.voiceCheck.join(o), { server: chat.origin, username: 'bob', password: PASSWORD, channelId: lounge });

    tone = playTone(toneWav(SHARED_TONE, 120));
    await goLiveFromPanel(page);

    const full = (s) => s.width === SCREEN.width && s.height === SCREEN.height && s.colours > 2 && s.frames > 30;
    const seen = await viewerSees(tab, users.alice.id, full, 60_000);
    assert.ok(seen && full(seen), `the viewer shows the screen at its size with a real picture: ${JSON.stringify({ ...seen, frameTimes: undefined })}\n${logText()}`);
    assert.equal(seen.encrypted, true);
    // The default codec choice: H264 where the engine encodes it, else VP8 (the pinned engine is
    // built without H264).
    const h264 = await page.evaluate(`RTCRtpSender.getCapabilities('video').codecs.some((c) => c.mimeType === 'video/H264')`);
    assert.match(logText(), new RegExp(`voice share_published \\{"codec":"${h264 ? 'h264' : 'vp8'}"`));

    const heard = await viewerHears(tab, users.alice.id, nearTone(SHARED_TONE));
    assert.ok(heard && nearTone(SHARED_TONE)(heard), `the viewer hears the shared tone: ${JSON.stringify(heard)}`);
    assert.equal(heard.encrypted, true);
  });

  it('stopping the share removes the viewer’s tile while the sharer stays in the room', { timeout: 60_000 }, async () => {
    await clickButton(page, text('stream.stop'));
    const removed = await viewerSees(tab, users.alice.id, (s) => s.removedAt !== null, 10_000);
    assert.ok(removed?.removedAt, 'the tile went');
    assert.equal(removed.sharerInRoom, true, 'the sharer was still in the room: a viewer ends watching at once, without the return wait');
    assert.deepEqual(await tab.evaluate(() => window.streamCheck.tiles()), []);
    assert.ok(await page.evaluate(`Boolean([...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text('stream.share'))}))`), 'the panel offers sharing again');
  });

  it('watches the page’s stream from the channel list, and the view closes when that stream ends', { timeout: 60_000 }, async () => {
    await tab.evaluate(() => window.shareCheck.startPicture(1280, 720));
    await clickButton(page, 'LIVE');
    // The low layer comes first; the large tile asks for the full one.
    const shown = await waitUntil(page, `(() => { const v = document.querySelector('[data-stream-tile] video'); return v && v.videoWidth === 1280 && { size: [v.videoWidth, v.videoHeight], title: document.querySelector('[aria-label=${JSON.stringify(text('stream.view'))}] h2')?.textContent }; })()`, 'the watched stream playing in the stream view', 30_000);
    assert.deepEqual(shown.size, [1280, 720]);
    // Names are isolated from the text around them.
    assert.equal(shown.title, text('stream.of').replace('{name}', '\u2068bob\u2069'));
    // The server still has the page streaming for now: only the unpublished video tells the viewer.
    await tab.evaluate(() => window.shareCheck.stopPicture(false));
    // Well inside the 15 s that a sharer who drops out is waited for: this one stayed in the room.
    await waitUntil(page, `!document.querySelector('[aria-label=${JSON.stringify(text('stream.view'))}]')`, 'the stream view closing', 5000);
    await tab.evaluate(() => window.voiceCheck.setVoiceState({ muted: false, deafened: false, streaming: false, watching: [], stream: null }));
  });
});
