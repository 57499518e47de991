// The envelope exchange of voice rooms: first key, sharing, a losing second creator, key requests,
// rotations and who may take part. The double keeps opaque envelopes; keys never reach it.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { PERM } from '../lib/permissions.mjs';
import { gatewayFor, startServer } from './helpers.mjs';

let s;
// Tokens are only minted here; no media server is reached.
before(async () => {
  s = await startServer({ livekit: { url: 'ws://127.0.0.1:9', apiKey: 'k', apiSecret: 'not-a-real-secret' } });
});
after(() => s.close());
const sockets = [];
beforeEach(async () => {
  sockets.splice(0).forEach((g) => g.close());
  await s.control('POST', '/reset');
});
const watch = async (token) => {
  const g = await gatewayFor(s.server.origin, token);
  sockets.push(g);
  return g;
};

const env = (device, text = 'c2VhbGVk') => ({ deviceId: device.id, ciphertext: text });

async function room() {
  const a = await s.signedIn('alice');
  const b = await s.signedIn('bob');
  const { body } = await s.api('POST', '/spaces', { token: a.token, body: { name: 'Hall', channels: [{ kind: 'voice', name: 'Lounge' }] } });
  await s.control('POST', `/spaces/${body.space.id}/members`, { userId: b.user.id });
  const lounge = body.channels[0];
  const join = await s.api('POST', '/voice/join', { token: a.token, body: { channelId: lounge.id } });
  const c = join.body.e2ee.containerId;
  const call = (who, method, path, request) => s.api(method, `/e2ee/${c}${path}`, { token: who.token, body: request });
  return { a, b, space: body.space, lounge, c, call };
}

const code = (answer) => [answer.status, answer.body?.error?.code];

describe('media-key envelopes', () => {
  it('the first member creates the key for every device; the others read their own envelope', async () => {
    const { a, b, c, call } = await room();
    const bob = await watch(b.token);
    assert.deepEqual(code(await call(a, 'GET', '/envelope?epoch=0')), [404, 'no_key_yet']);
    const devices = await call(a, 'GET', '/devices');
    assert.equal(devices.body.epoch, 0);
    assert.deepEqual(
      devices.body.devices.map((d) => [d.userId, d.deviceId, d.hasEnvelope, d.deviceName]).sort(),
      [[a.user.id, a.device.id, false, 'test'], [b.user.id, b.device.id, false, 'test']].sort(),
    );
    assert.equal((await call(a, 'POST', '/envelopes', { epoch: 0, envelopes: [env(a.device, 'QUFB'), env(b.device, 'QkJC')] })).status, 204);
    assert.deepEqual((await bob.events()).filter((e) => e.op.startsWith('e2ee')), [{ op: 'e2ee_key_available', d: { containerId: c, epoch: 0 } }]);
    assert.deepEqual((await call(b, 'GET', '/envelope?epoch=0')).body, { ciphertext: 'QkJC', currentEpoch: 0 });
    assert.deepEqual((await call(a, 'GET', '/envelope?epoch=0')).body, { ciphertext: 'QUFB', currentEpoch: 0 });
    assert.ok((await call(a, 'GET', '/devices')).body.devices.every((d) => d.hasEnvelope));
  });

  it('a second creator loses with key_exists and nothing it sent replaces the first key', async () => {
    const { a, b, call } = await room();
    await call(a, 'POST', '/envelopes', { epoch: 0, envelopes: [env(a.device, 'QUFB'), env(b.device, 'QkJC')] });
    assert.deepEqual(code(await call(b, 'POST', '/envelopes', { epoch: 0, envelopes: [env(a.device, 'WFhY'), env(b.device, 'WVlZ')] })), [409, 'key_exists']);
    assert.equal((await call(b, 'GET', '/envelope?epoch=0')).body.ciphertext, 'QkJC');
    assert.equal((await call(a, 'GET', '/envelope?epoch=0')).body.ciphertext, 'QUFB');
    assert.deepEqual(code(await call(a, 'POST', '/envelopes', { epoch: 1, envelopes: [env(a.device)] })), [409, 'epoch_conflict']);
  });

  it('a device without an envelope is asked for, and a holder shares with it alone', async () => {
    const { a, b, c, call } = await room();
    await call(a, 'POST', '/envelopes', { epoch: 0, envelopes: [env(a.device, 'QUFB')] });
    const alice = await watch(a.token);
    assert.deepEqual(code(await call(b, 'GET', '/envelope?epoch=0')), [404, 'envelope_missing']);
    const requests = (await alice.events()).filter((e) => e.op === 'e2ee_key_request');
    assert.deepEqual(requests, [{ op: 'e2ee_key_request', d: { containerId: c, epoch: 0, deviceIds: [b.device.id] } }]);
    // Someone without the key cannot pose as a holder.
    assert.deepEqual(code(await call(b, 'POST', '/envelopes', { epoch: 0, envelopes: [env(b.device)] })), [409, 'key_exists']);
    assert.equal((await call(a, 'POST', '/envelopes', { epoch: 0, envelopes: [env(b.device, 'QkJC')] })).status, 204);
    assert.equal((await call(b, 'GET', '/envelope?epoch=0')).body.ciphertext, 'QkJC');
  });

  it('rotates only when asked, to the next epoch, once', async () => {
    const { a, b, c, call } = await room();
    await call(a, 'POST', '/envelopes', { epoch: 0, envelopes: [env(a.device), env(b.device)] });
    const next = { newEpoch: 1, envelopes: [env(a.device, 'TkVX'), env(b.device, 'TkVX')] };
    assert.deepEqual(code(await call(a, 'POST', '/rotate', next)), [409, 'rotation_not_pending']);
    const bob = await watch(b.token);
    await s.control('POST', `/e2ee/${c}/rotation`);
    assert.deepEqual((await bob.events()).filter((e) => e.op.startsWith('e2ee')), [{ op: 'e2ee_rotate_request', d: { containerId: c } }]);
    assert.deepEqual((await watch(a.token)).ready.pendingRotations, [c]);
    assert.deepEqual(code(await call(b, 'POST', '/rotate', { ...next, newEpoch: 2 })), [409, 'epoch_conflict']);
    assert.equal((await call(b, 'POST', '/rotate', next)).status, 204);
    assert.deepEqual((await bob.events()).filter((e) => e.op.startsWith('e2ee')), [{ op: 'e2ee_epoch_changed', d: { containerId: c, epoch: 1 } }]);
    assert.deepEqual(code(await call(a, 'POST', '/rotate', { ...next, newEpoch: 2 })), [409, 'rotation_not_pending']);
    assert.deepEqual((await call(a, 'GET', '/envelope?epoch=1')).body, { ciphertext: 'TkVX', currentEpoch: 1 });
    assert.equal((await call(a, 'GET', '/envelope?epoch=0')).body.currentEpoch, 1);
    assert.equal((await call(a, 'GET', '/devices')).body.epoch, 1);
  });

  it('only those who may enter the room take part, and envelopes name only their devices', async () => {
    const { a, b, space, lounge, call } = await room();
    const outsider = await s.signedIn('carol');
    assert.deepEqual(code(await call(outsider, 'GET', '/devices')), [403, 'forbidden']);
    assert.deepEqual(code(await s.api('GET', '/e2ee/1/devices', { token: a.token })), [404, 'not_found']);
    const bad = [
      [{ epoch: 0, envelopes: [env(outsider.device)] }, 'invalid_envelopes'],
      [{ epoch: 0, envelopes: [env(a.device), env(a.device)] }, 'invalid_envelopes'],
      [{ epoch: 0, envelopes: [{ deviceId: a.device.id, ciphertext: 'not base64!' }] }, 'invalid_envelopes'],
      [{ epoch: 0, envelopes: [] }, 'invalid_envelopes'],
      [{ epoch: -1, envelopes: [env(a.device)] }, 'invalid_epoch'],
      [{ epoch: '0x1', envelopes: [env(a.device)] }, 'invalid_epoch'],
    ];
    for (const [request, expected] of bad) assert.deepEqual(code(await call(a, 'POST', '/envelopes', request)), [400, expected], JSON.stringify(request));
    assert.deepEqual(code(await call(a, 'GET', '/envelope?epoch=abc')), [400, 'invalid_epoch']);
    // Bob loses the right to connect: his devices leave the list and he is refused.
    const deny = { overrides: [{ roleId: space.id, allow: 0, deny: PERM.connect }] };
    await s.api('PATCH', `/channels/${lounge.id}`, { token: a.token, body: deny });
    assert.deepEqual((await call(a, 'GET', '/devices')).body.devices.map((d) => d.userId), [a.user.id]);
    assert.deepEqual(code(await call(b, 'GET', '/envelope?epoch=0')), [403, 'forbidden']);
    assert.deepEqual(code(await s.api('POST', '/voice/join', { token: b.token, body: { channelId: lounge.id } })), [403, 'forbidden']);
  });
});
