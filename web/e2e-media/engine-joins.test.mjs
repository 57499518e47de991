// The whole program joining an encrypted voice channel again and again, inside a loopback-only
// network namespace: the real quillmarch (its fake microphone plays a tone, frame encryption in the
// SDK's dedicated worker) and a Chromium page of a second member on the real media server. In every
// join each side hears the other's tone, and the program's page renderer is never lost.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { clickButton, text, waitUntil } from '../../testing/program/lib/ui.mjs';
import { pageHears, programPlays, tone } from './lib/hearing.mjs';
import { programEnv, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { mediaTests } from './lib/setup.mjs';
import { joinWithin, toneWav } from './lib/voice-site.mjs';

const JOINS = 30;
const PASSWORD = 'long enough pw';
const PROFILE = 'joins-check';
const PROGRAM_TONE = 440;
const PAGE_TONE = 523;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
const { chat, home, appdata, openHarness, atEnd } = await mediaTests({ home: 'qm-engine-joins-' });
const env = programEnv(home, toneWav(PROGRAM_TONE));

let program;
let page;
atEnd(async () => {
  page?.close();
  await program?.stop();
});

const programLog = [];
const connects = () => programLog.filter(({ line }) => line.startsWith('voice connected')).length;
const rendererEnds = () => {
  const file = join(appdata, 'Quillmarch', PROFILE, 'logs', 'quillmarch.log');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((l) => l.includes('page renderer ended')) : [];
};

/** Resolves once `check` holds, or fails after `ms` naming `what`. */
async function until(check, what, ms) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what} never came:\n${programLog.map(({ line }) => line).join('\n')}`);
    await sleep(50);
  }
}

describe('the program in encrypted voice, join after join', () => {
  it(`hears and is heard in ${JOINS} joins in a row and loses no renderer`, { timeout: 900_000 }, async () => {
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const alice = await chat.control('POST', '/users', { username: 'alice', password: PASSWORD });
    const bob = await chat.control('POST', '/users', { username: 'bob', password: PASSWORD });
    const { channels } = await chat.control('POST', '/spaces', { ownerId: alice.id, name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }], memberIds: [bob.id] });
    const { tab } = await openHarness(toneWav(PAGE_TONE));
    await joinWithin(tab, 'alice', { server: chat.origin, username: 'alice', password: PASSWORD, channelId: channels[0].id });

    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata, env }));
    await watchVoiceLog(page, programLog);
    await signIn(page, chat.origin, 'bob', PASSWORD);
    await clickButton(page, 'Hall');

    const missed = [];
    for (let i = 1; i <= JOINS; i++) {
      const before = connects();
      await clickButton(page, `Lounge – ${text('voice.join')}`);
      await until(() => connects() > before, `join ${i}: "voice connected"`, 30_000);
      const heard = await pageHears(tab, bob.id, tone(PROGRAM_TONE), 15_000);
      const played = await programPlays(PAGE_TONE, 15_000);
      if (!(heard && tone(PROGRAM_TONE)(heard) && heard.encrypted) || played <= 0.5) missed.push({ join: i, heard, played });
      await clickButton(page, text('voice.disconnect'));
      await waitUntil(page, `button(${JSON.stringify(`Lounge – ${text('voice.join')}`)})`, `join ${i}: the channel offered again`);
      // The page forgets the program once it left, so the next join's reading is a fresh one.
      const end = Date.now() + 10_000;
      while ((await tab.evaluate((id) => window.voiceCheck.heard()[id], bob.id)) && Date.now() < end) await sleep(50);
      const still = await tab.evaluate((id) => window.voiceCheck.heard()[id], bob.id);
      if (still) missed.push({ join: i, stillHeard: still });
    }
    assert.deepEqual(missed, []);
    assert.deepEqual(rendererEnds(), []);
    assert.equal(program.child.exitCode, null);
  });
});
