// A call in a direct message, heard end to end, inside a loopback-only network namespace: the real
// quillmarch, signed in as Bob (its fake microphone plays a tone), and Alice in a Chromium page of
// the front end's voice modules (her microphone plays another tone). Alice joins the direct
// message's voice room on the real media server with encryption on and rings Bob; the program shows
// the call as a desktop notification (the test's own notification service on the services' bus),
// its "Accept" joins the call's voice, and each side hears the other's tone. Closing the window with
// close-to-tray off then ends the program, and the chat server no longer counts Bob in the call.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { before, describe, it } from 'node:test';
import { startNotificationService } from '../../testing/program/lib/notification-service.mjs';
import { startWithPage } from '../../testing/program/lib/program.mjs';
import { text, waitUntil } from '../../testing/program/lib/ui.mjs';
import { pageHears, programPlays, tone } from './lib/hearing.mjs';
import { programEnv, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { mediaTests } from './lib/setup.mjs';
import { joinWithin, toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const PROFILE = 'call-check';
const PROGRAM_TONE = 440;
const PAGE_TONE = 660;
const ALICE_TOKEN = 'alice-session-token-0001';

assert.ok(process.env.QM_BINARY, 'QM_BINARY names the quillmarch binary');
const { chat, home, appdata, openHarness, atEnd } = await mediaTests({ home: 'qm-program-call-' });
const env = programEnv(home, toneWav(PROGRAM_TONE));

let service;
let program;
let page;
let tab;
let users;
let dm;
const programLog = [];
const logText = () => programLog.map(({ line }) => line).join('\n');

/** Who the chat server counts in the direct message's voice room. */
const inCall = async () => (await chat.control('GET', '/gateway/voice')).filter((v) => v.channelId === dm.id).map((v) => v.userId);

atEnd(async () => {
  page?.close();
  await program?.stop();
  await service?.stop();
});

before(async () => {
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  // On the services' bus, where the program looks for the desktop's notification service.
  service = await startNotificationService();
  users = {
    alice: await chat.control('POST', '/users', { username: 'alice', displayName: 'Alice Caller', password: PASSWORD }),
    bob: await chat.control('POST', '/users', { username: 'bob', displayName: 'Bob Callee', password: PASSWORD }),
  };
  await chat.control('POST', '/sessions', { userId: users.alice.id, token: ALICE_TOKEN });
  dm = await chat.control('POST', '/dms', { userIds: [users.alice.id, users.bob.id] });
});

/** Resolves with the program's exit, or fails after `ms` naming what it waited for. */
function exitWithin(ms) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the program was still running ${ms} ms after the close\n${program.output().slice(-2000)}`)), ms);
  });
  return Promise.race([program.exited, late]).finally(() => clearTimeout(timer));
}

describe('a call in a direct message, in the real program', () => {
  it('rings as a notification; "Accept" joins the call and both hear each other, encrypted', { timeout: 240_000 }, async () => {
    ({ tab } = await openHarness(toneWav(PAGE_TONE), { timeout: 30_000 }));

    ({ program, page } = await startWithPage({ args: ['--profile', PROFILE], appdata, env }));
    await watchVoiceLog(page, programLog);
    await signIn(page, chat.origin, 'bob', PASSWORD);
    await waitUntil(page, `document.body.innerText.includes('Alice Caller')`, 'the direct message with Alice', 30_000);

    await joinWithin(tab, 'alice', { server: chat.origin, username: 'alice', password: PASSWORD, channelId: dm.id });
    const rung = await fetch(`${chat.origin}/api/v1/calls/${dm.id}/ring`, { method: 'POST', headers: { Authorization: `Bearer ${ALICE_TOKEN}` } });
    assert.equal(rung.status, 204, `the ring: ${await rung.text()}`);

    const shown = await service.until(() => service.notifies().find((n) => n.summary === '\u2068Alice Caller\u2069' && n.body === text('call.incoming')), 'the call notification', 20_000);
    assert.deepEqual(shown.actions.slice(2, 4), ['button-0', text('call.accept')]);
    service.click(shown.id, 'button-0');
    await service.until(() => service.closed(shown.id), 'the accepted call notification withdrawn');
    await waitUntil(page, `document.querySelector('[aria-label=${JSON.stringify(text('voice.encrypted'))}]') !== null`, 'the encrypted call in the voice panel', 60_000);
    assert.deepEqual((await inCall()).sort(), [users.alice.id, users.bob.id].sort());

    const heard = await pageHears(tab, users.bob.id, tone(PROGRAM_TONE), 30_000);
    assert.ok(heard && tone(PROGRAM_TONE)(heard), `Alice hears Bob's tone: ${JSON.stringify(heard)}\n${logText()}`);
    assert.equal(heard.encrypted, true, "Bob's track arrives encrypted");
    const share = await programPlays(PAGE_TONE, 30_000);
    assert.ok(share > 0.5, `the program plays Alice's tone: share ${share}\n${logText()}`);
  });

  it('closing the window with close-to-tray off ends the program, and the server no longer counts it in the call', { timeout: 60_000 }, async () => {
    assert.ok((await inCall()).includes(users.bob.id), 'Bob is in the call before the close');
    await page.evaluate(`qmShell.invoke('set_close_to_tray', { enabled: false })`);
    page.evaluate(`qmShell.invoke('plugin:window|close', {})`).catch(() => {});
    const { code } = await exitWithin(10_000);
    page.close();
    assert.equal(code, 0);
    assert.deepEqual(await inCall(), [users.alice.id]);
  });
});
