// The whole program in a voice channel, inside a loopback-only network namespace: the real
// quillmarch (its fake microphone plays a tone) signs in to the chat server double and joins a
// voice channel on the real media server with encryption on; a Chromium page of a second member
// hears the program's tone, and the program plays the page's tone into its audio output. "Mute" in
// the tray menu (a bare system tray, clicked with xdotool) silences it and marks its own row under
// the channel muted; killing and restarting the media server brings the program back without anyone
// touching it; in push-to-talk mode its sound passes only while the bound key is held (xdotool).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { before, describe, it } from 'node:test';
import { startMediaServer } from '../../testing/livekit/media-server.mjs';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { clickVoice, programEnv, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { pageHears, programPlays, silence, tone } from './lib/hearing.mjs';
import { mediaTests } from './lib/setup.mjs';
import { toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const PROFILE = 'voice-check';
const PROGRAM_TONE = 440;
const PAGE_TONE = 660;
const F9 = 0x78;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const TRAY = process.env.QM_XEMBED_TRAY;
assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
assert.ok(TRAY, 'QM_XEMBED_TRAY names the bare system tray built with the program');
const services = await mediaTests({ home: 'qm-program-voice-' });
const { chat, home, appdata, openHarness, atEnd } = services;
// A test below starts the media server again; the one running at the end is stopped there.
let { media } = services;
const env = programEnv(home, toneWav(PROGRAM_TONE));

let tray;
let program;
let page;
let tab;
let users;
let lounge;
const programLog = [];

atEnd(async () => {
  tray?.child.kill('SIGKILL');
  page?.close();
  await program?.stop();
  await media?.stop();
});

before(async () => {
  tray = startTray();
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  users = {
    alice: await chat.control('POST', '/users', { username: 'alice', password: PASSWORD }),
    bob: await chat.control('POST', '/users', { username: 'bob', password: PASSWORD }),
  };
  const { channels } = await chat.control('POST', '/spaces', { ownerId: users.bob.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [users.alice.id] });
  lounge = channels[0].id;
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

const joinLounge = () => clickVoice(page, 'Hall', 'Lounge');

/** The page of the second member, in the room with its own tone. */
async function joinPage() {
  await tab.evaluate((o) => window.voiceCheck.join(o), { server: chat.origin, username: 'bob', password: PASSWORD, channelId: lounge });
}

/** What the page hears of the program once `check` holds, or the last reading after `ms`. */
const heardOfProgram = (check, ms) => pageHears(tab, users.alice.id, check, ms);

/** Whether the program's own row under the channel shows a mute sign, once it reads `expected` (or after 10 s). */
async function ownRowMuted(expected) {
  const read = () => page.evaluate(`[...document.querySelectorAll('.voice-member')].some((row) => row.textContent.includes('alice') && row.querySelector('.state:not(.warn)') !== null)`);
  const end = Date.now() + 10_000;
  let shown = await read();
  while (shown !== expected && Date.now() < end) {
    await sleep(100);
    shown = await read();
  }
  return shown;
}

describe('the program in an encrypted voice channel', () => {
  it('signs in, joins, is heard by a page in the same channel and plays what the page says', { timeout: 240_000 }, async () => {
    ({ tab } = await openHarness(toneWav(PAGE_TONE)));

    await startTheProgram();
    await signIn(page, chat.origin, 'alice', PASSWORD);
    await joinLounge();
    await joinPage();

    const heard = await heardOfProgram(tone(PROGRAM_TONE));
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
    const muted = await heardOfProgram(silence, 10_000);
    assert.ok(muted && silence(muted), `silence after "Mute" in the tray menu: ${JSON.stringify(muted)}`);
    // The program's own row under the channel shows it muted, as the page's row of it does.
    assert.equal(await ownRowMuted(true), true, 'the own row shows the mute');
    await toggleMuteFromTray();
    const back = await heardOfProgram(tone(PROGRAM_TONE), 10_000);
    assert.ok(back && tone(PROGRAM_TONE)(back), `the tone again after unmuting: ${JSON.stringify(back)}`);
    assert.equal(await ownRowMuted(false), false, 'the own row shows the mute gone');
  });

  it('comes back by itself after the media server was killed and started again', { timeout: 240_000 }, async () => {
    await media.stop();
    await sleep(1000);
    media = await startMediaServer();
    await tab.evaluate(() => window.voiceCheck.leave());
    await joinPage();
    const heard = await heardOfProgram(tone(PROGRAM_TONE), 60_000);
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
    // The quit told the server that the program left: the entry offers to join again.
    await joinLounge();
    await tab.evaluate(() => window.voiceCheck.leave());
    await joinPage();
    await sleep(3000);
    const closed = await heardOfProgram(silence, 5000);
    assert.ok(closed && silence(closed), `nothing passes before the key: ${JSON.stringify(closed)}`);
    const held = spawn('xdotool', ['keydown', 'F9']);
    await new Promise((r) => held.once('exit', r));
    try {
      const open = await heardOfProgram(tone(PROGRAM_TONE));
      assert.ok(open && tone(PROGRAM_TONE)(open), `the tone passes while F9 is held: ${JSON.stringify(open)}\n${logText()}`);
    } finally {
      await new Promise((r) => spawn('xdotool', ['keyup', 'F9']).once('exit', r));
    }
    const again = await heardOfProgram(silence, 5000);
    assert.ok(again && silence(again), `silence once F9 is released: ${JSON.stringify(again)}`);
  });
});
