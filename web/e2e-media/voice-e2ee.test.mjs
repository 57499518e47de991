// End-to-end encrypted voice through the real media server, inside a loopback-only network
// namespace (scripts/in-netns): pages built from the front end's voice modules, each with a device
// key of its own and a fake microphone playing its own tone, get the room key only through the
// chat server double's envelope exchange and hear each other; a page holding a wrong key hears
// silence, not noise, and is not heard; a participant who publishes in clear is not played; a
// member mixing the call as the program does plays it on the output chosen, and follows a change.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { mediaTests } from './lib/setup.mjs';
import { joinWithin, toneWav } from './lib/voice-site.mjs';

const PASSWORD = 'long enough pw';
const TONES = { alice: 440, bob: 660, mallory: 880, eve: 990 };
// Members of the second case, kept apart from the first case's users.
const LATER_TONES = { carol: 523, dave: 587 };

const { chat, openHarness } = await mediaTests();

async function page(username) {
  const { tab, problems } = await openHarness(toneWav(TONES[username] ?? LATER_TONES[username]));
  return { tab, problems };
}

/** What `tab` heard of `identity` once it matched `check`, or the last reading after `ms`. */
async function hearing(tab, identity, check, ms = 15_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = (await tab.evaluate(() => window.voiceCheck.heard()))[identity];
    if (last && check(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  return last;
}

const near = (hz) => (h) => Math.abs(h.peakHz - hz) <= 12 && h.peakDb > -60;

describe('encrypted voice between pages', () => {
  it('members hear each other with the exchanged key; a wrong key hears silence and is not heard', { timeout: 240_000 }, async () => {
    const users = {};
    for (const name of Object.keys(TONES)) users[name] = await chat.control('POST', '/users', { username: name, password: PASSWORD });
    const { channels } = await chat.control('POST', '/spaces', {
      ownerId: users.alice.id,
      name: 'Hall',
      channels: [{ kind: 'voice', name: 'Lounge' }],
      memberIds: [users.bob.id, users.mallory.id, users.eve.id],
    });
    const lounge = channels[0].id;
    const join = (p, name, extra = {}) =>
      joinWithin(p.tab, name, { server: chat.origin, username: name, password: PASSWORD, channelId: lounge, ...extra });

    const [alice, bob, mallory] = await Promise.all(['alice', 'bob', 'mallory'].map(page));
    // Alice and Bob ask for the key at the same time: one creates it, the other gets it sealed.
    const [a, b] = await Promise.all([join(alice, 'alice'), join(bob, 'bob')]);
    await join(mallory, 'mallory', { wrongKey: true });

    const bobHeard = await hearing(alice.tab, b.identity, near(TONES.bob));
    assert.ok(near(TONES.bob)(bobHeard), `alice heard ${JSON.stringify(bobHeard)} of bob`);
    const aliceHeard = await hearing(bob.tab, a.identity, near(TONES.alice));
    assert.ok(near(TONES.alice)(aliceHeard), `bob heard ${JSON.stringify(aliceHeard)} of alice`);
    assert.equal(aliceHeard.encrypted, true);

    // The wrong key: frames that cannot be decrypted are dropped, so there is silence, not noise.
    const quiet = (h) => h.rms < 0.001;
    for (const [listener, speaker] of [
      [mallory.tab, a.identity],
      [alice.tab, users.mallory.id],
    ]) {
      const reading = await hearing(listener, speaker, quiet, 4000);
      assert.ok(reading === undefined || quiet(reading), `heard ${JSON.stringify(reading)} through a wrong key`);
    }
    assert.ok((await mallory.tab.evaluate(() => window.voiceCheck.errors())).length > 0, 'decryption errors are reported');

    // In clear: the encrypting pages refuse to play it, and say so once.
    const eve = await page('eve');
    await join(eve, 'eve', { inClear: true });
    const end = Date.now() + 15_000;
    while (Date.now() < end && (await alice.tab.evaluate(() => window.voiceCheck.refusals())).length === 0) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await alice.tab.evaluate(() => window.voiceCheck.refusals()), [`voice unencrypted {"identity":"${users.eve.id}"}`]);
    assert.equal((await alice.tab.evaluate(() => window.voiceCheck.heard()))[users.eve.id], undefined);
    assert.deepEqual([...alice.problems, ...bob.problems], []);
  });

  it('a member doing the program\'s audio work plays the call on the chosen output and follows a change', { timeout: 120_000 }, async () => {
    const carol = await chat.control('POST', '/users', { username: 'carol', password: PASSWORD });
    const dave = await chat.control('POST', '/users', { username: 'dave', password: PASSWORD });
    const { channels } = await chat.control('POST', '/spaces', { ownerId: carol.id, name: 'Booth', channels: [{ kind: 'voice', name: 'Booth' }], memberIds: [dave.id] });
    const join = (p, name, extra = {}) => joinWithin(p.tab, name, { server: chat.origin, username: name, password: PASSWORD, channelId: channels[0].id, ...extra });
    const [listener, speaker] = await Promise.all([page('carol'), page('dave')]);
    await join(listener, 'carol', { asProgram: true });
    await join(speaker, 'dave');
    const outputs = await listener.tab.evaluate(async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audiooutput' && d.deviceId !== 'default').map((d) => d.deviceId));
    assert.equal(outputs.length >= 2, true, `the engine's fake outputs: ${JSON.stringify(outputs)}`);
    // The speaker's microphone reaches the listener's mix once subscribed.
    const end = Date.now() + 15_000;
    while (Date.now() < end && !(await listener.tab.evaluate(() => window.voiceCheck.routeOutput(''))).mixed) await new Promise((r) => setTimeout(r, 100));
    for (const sink of [outputs[0], outputs[1], '']) {
      assert.deepEqual(await listener.tab.evaluate((id) => window.voiceCheck.routeOutput(id), sink), { routed: true, sink, state: 'running', mixed: true });
    }
    assert.deepEqual(await listener.tab.evaluate((id) => window.voiceCheck.routeOutput(id), 'no-such-device'), { routed: false, sink: '', state: 'running', mixed: true });
    assert.deepEqual([...listener.problems, ...speaker.problems], []);
  });
});
