// The whole program in a voice channel, inside a loopback-only network namespace: the real
// quillmarch (its fake microphone plays a tone) signs in to the chat server double and joins a
// voice channel on the real media server with encryption on; a Chromium page of a second member
// hears the program's tone, and the program plays the page's tone into its audio output. "Mute" in
// the tray menu (a bare system tray, clicked with xdotool) silences it; killing and restarting the
// media server brings the program back without anyone touching it; in push-to-talk mode its sound
// passes only while the bound key is held (xdotool).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { inLoopbackOnlyNamespace, MEDIA_CONFIG, startMediaServer } from '../../testing/livekit/media-server.mjs';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { startChatServer } from '../e2e/lib/chat-server.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { buildHarness, launchWithMicrophone, serveFolder, toneWav } from './lib/voice-site.mjs';
import { programOutput, toneShare } from '../../testing/program/lib/tone.mjs';

const PASSWORD = 'long enough pw';
const PROFILE = 'voice-check';
const PROGRAM_TONE = 440;
const PAGE_TONE = 660;
const F9 = 0x78;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = mkdtempSync(join(tmpdir(), 'qm-program-voice-'));
const appdata = join(home, 'appdata');
const env = programEnv(home, toneWav(PROGRAM_TONE));

const TRAY = process.env.QM_XEMBED_TRAY;
let tray;
let media;
let chat;
let harness;
let site;
let browser;
let program;
let page;
let tab;
let users;
let lounge;
const programLog = [];

before(async () => {
  assert.ok(inLoopbackOnlyNamespace(), 'media tests run only through scripts/in-netns');
  assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
  assert.ok(TRAY, 'QM_XEMBED_TRAY names the bare system tray built with the program');
  tray = startTray();
  mkdirSync(appdata);
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  [media, harness] = await Promise.all([startMediaServer(), buildHarness()]);
  chat = await startChatServer(['--media-url', media.url, '--media-config', resolve(MEDIA_CONFIG)]);
  site = await serveFolder(harness);
  users = {
    alice: await chat.control('POST', '/users', { username: 'alice', password: PASSWORD }),
    bob: await chat.control('POST', '/users', { username: 'bob', password: PASSWORD }),
  };
  const { channels } = await chat.control('POST', '/spaces', { ownerId: users.bob.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.alice.id] });
  lounge = channels[0].id;
});

after(async () => {
  tray?.child.kill('SIGKILL');
  page?.close();
  await program?.stop();
  await browser?.close();
  await chat?.stop();
  await media?.stop();
  site?.close();
  if (harness) rmSync(harness, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});

// The bare system tray: the program's icon docks into it; answers where each icon sits.
function startTray() {
  const child = spawn(TRAY, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const icons = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const docked = /^docked (\d+) (\d+)$/.exec(line);
    if (docked) icons.push([Number(docked[1]), Number(docked[2])]);
  });
  return { child, icons };
}

const xdotool = (...args) => new Promise((r) => spawn('xdotool', args).once('exit', r));

/** Right-clicks the program's tray icon and picks the menu's mute item (its second). */
async function toggleMuteFromTray() {
  const [x, y] = tray.icons.at(-1);
  await xdotool('mousemove', String(x), String(y));
  await xdotool('click', '3');
  await sleep(500);
  await xdotool('key', 'Down', 'Down', 'Return');
}

async function startTheProgram() {
  ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata, env }));
  await watchVoiceLog(page, programLog);
}

const voiceSteps = (name) => programLog.filter(({ line }) => line.startsWith(`voice ${name}`));
const logText = () => programLog.map(({ line }) => line).join('\n');

// After a restart the server still counts the program in the channel (it was never told that the
// program left), so the entry reads "connected" and a click joins all the same.
const joinLounge = (state) => clickVoice(page, 'Hall', 'Lounge', state);

/** The page of the second member, in the room with its own tone. */
async function joinPage() {
  await tab.evaluate((o) => window.voiceCheck.join(o), { server: chat.origin, username: 'bob', password: PASSWORD, channelId: lounge });
}

/** What the page hears of the program once `check` holds, or the last reading after `ms`. */
async function pageHears(check, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await tab.evaluate(() => window.voiceCheck.heard()))[users.alice.id];
    if (last && check(last)) return last;
    await sleep(100);
  }
  return last;
}

const tone = (hz) => (h) => Math.abs(h.peakHz - hz) <= 12 && h.peakDb > -60;
const silence = (h) => h.rms < 0.001;

async function programPlays(hz, ms = 20_000) {
  const end = Date.now() + ms;
  let share = 0;
  while (Date.now() < end) {
    share = toneShare(await programOutput(), hz);
    if (share > 0.5) return share;
  }
  return share;
}

describe('the program in an encrypted voice channel', () => {
  it('signs in, joins, is heard by a page in the same channel and plays what the page says', { timeout: 240_000 }, async () => {
    browser = await launchWithMicrophone(toneWav(PAGE_TONE));
    tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${site.address().port}/index.html`);
    await tab.waitForFunction(() => window.voiceCheck !== undefined);

    await startTheProgram();
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await joinLounge();
    await joinPage();

    const heard = await pageHears(tone(PROGRAM_TONE));
    assert.ok(heard && tone(PROGRAM_TONE)(heard), `the page hears the program's tone: ${JSON.stringify(heard)}\n${logText()}`);
    assert.equal(heard.encrypted, true);
    assert.ok(voiceSteps('connected').length >= 1, logText());
    const share = await programPlays(PAGE_TONE);
    assert.ok(share > 0.5, `the program plays the page's tone: share ${share}\n${logText()}`);
  });

  it('muting from the tray menu silences it, and unmuting from there brings it back', { timeout: 240_000 }, async () => {
    const end = Date.now() + 10_000;
    while (tray.icons.length === 0 && Date.now() < end) await sleep(100);
    assert.ok(tray.icons.length > 0, 'the program docked its tray icon');
    await toggleMuteFromTray();
    const muted = await pageHears(silence, 10_000);
    assert.ok(muted && silence(muted), `silence after "Mute" in the tray menu: ${JSON.stringify(muted)}`);
    await toggleMuteFromTray();
    const back = await pageHears(tone(PROGRAM_TONE), 10_000);
    assert.ok(back && tone(PROGRAM_TONE)(back), `the tone again after unmuting: ${JSON.stringify(back)}`);
  });

  it('comes back by itself after the media server was killed and started again', { timeout: 240_000 }, async () => {
    await media.stop();
    await sleep(1000);
    media = await startMediaServer();
    await tab.evaluate(() => window.voiceCheck.leave());
    await joinPage();
    const heard = await pageHears(tone(PROGRAM_TONE), 60_000);
    assert.ok(heard && tone(PROGRAM_TONE)(heard), `heard again after the restart: ${JSON.stringify(heard)}\n${logText()}`);
    assert.ok(voiceSteps('connected').length >= 2 || voiceSteps('reconnected').length >= 1, logText());
    assert.ok((await programPlays(PAGE_TONE)) > 0.5, 'the program plays the page\'s tone again');
  });

  it('in push-to-talk mode passes sound only while the bound key is held', { timeout: 240_000 }, async () => {
    page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
    await program.exited;
    page.close();
    const file = join(appdata, 'Quillmarch', PROFILE, 'settings.json');
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    saved.audio = { ...saved.audio, mode: 'ptt', pttKeys: [F9], pttDelay: 0 };
    writeFileSync(file, JSON.stringify(saved));
    await startTheProgram();
    await joinLounge('voice.connected');
    await tab.evaluate(() => window.voiceCheck.leave());
    await joinPage();
    await sleep(3000);
    const closed = await pageHears(silence, 5000);
    assert.ok(closed && silence(closed), `nothing passes before the key: ${JSON.stringify(closed)}`);
    const held = spawn('xdotool', ['keydown', 'F9']);
    await new Promise((r) => held.once('exit', r));
    try {
      const open = await pageHears(tone(PROGRAM_TONE));
      assert.ok(open && tone(PROGRAM_TONE)(open), `the tone passes while F9 is held: ${JSON.stringify(open)}\n${logText()}`);
    } finally {
      await new Promise((r) => spawn('xdotool', ['keyup', 'F9']).once('exit', r));
    }
    const again = await pageHears(silence, 5000);
    assert.ok(again && silence(again), `silence once F9 is released: ${JSON.stringify(again)}`);
  });
});
