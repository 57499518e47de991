import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import WebSocket from 'ws';
import { startServer } from './helpers.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(() => s.close());

function open() {
  const ws = new WebSocket(`${s.server.origin.replace('http', 'ws')}/ws`);
  const frames = [];
  const waiters = [];
  ws.on('message', (data) => {
    frames.push(JSON.parse(data.toString()));
    waiters.splice(0).forEach((w) => w());
  });
  const next = async () => {
    while (frames.length === 0) await new Promise((r) => waiters.push(r));
    return frames.shift();
  };
  const closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  return new Promise((resolve) => ws.on('open', () => resolve({ ws, next, closed })));
}

describe('gateway', () => {
  it('identifies with the session token, answers pings and pushes changes', async () => {
    const a = await s.signedIn('alice');
    const b = await s.signedIn('bob');
    const g = await open();
    g.ws.send(JSON.stringify({ op: 'identify', d: { token: a.token, protocolVersion: 1 } }));
    const ready = await g.next();
    assert.equal(ready.op, 'ready');
    assert.equal(ready.s, 1);
    assert.equal(ready.d.user.id, a.user.id);
    assert.equal(ready.d.limits.uploadBytes, 209_715_200);
    g.ws.send('{"op":"ping"}');
    assert.deepEqual(await g.next(), { op: 'pong' });
    await s.api('POST', '/relationships', { token: b.token, body: { username: 'alice' } });
    const update = await g.next();
    assert.deepEqual([update.op, update.d.userId, update.d.kind, update.s], ['relationship_update', b.user.id, 'pending_in', 2]);
    g.ws.close();
  });

  it('closes with authFail for an unknown token', async () => {
    const g = await open();
    g.ws.send(JSON.stringify({ op: 'identify', d: { token: 'nope', protocolVersion: 1 } }));
    assert.equal(await g.closed, 4004);
  });
});
