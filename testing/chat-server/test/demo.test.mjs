import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { DEMO_SPACE, startDemoServer } from '../lib/demo.mjs';
import { KEY, startServer } from './helpers.mjs';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));
const PASSWORD = 'a demo pass phrase';

const folder = mkdtempSync(join(tmpdir(), 'qm-demo-'));
after(() => rmSync(folder, { recursive: true, force: true }));

/** Runs server.mjs until it printed `lines` lines; answers them with stderr and a stop function. */
async function runServer(args, lines = 2) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').length > lines) resolve();
    });
    child.once('exit', (code) => reject(new Error(`server ended with ${code}: ${err}`)));
  });
  const stop = async () => {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  };
  return { lines: out.trim().split('\n'), stderr: () => err, stop };
}

const register = (s, code, username) =>
  s.api('POST', '/auth/register', {
    body: { inviteCode: code, username, displayName: username, password: PASSWORD, deviceName: 'test', devicePublicKey: KEY },
  });

describe('demo mode', () => {
  it('prints the address and an invite link that registers a new user into the seeded space', async () => {
    const run = await runServer(['--demo']);
    try {
      const [origin, link] = run.lines;
      assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
      const code = link.slice(`${origin}/invite/`.length);
      assert.equal(link, `${origin}/invite/${code}`);
      assert.match(code, /^[A-Za-z0-9]{8,32}$/);

      const s = { api: (method, path, options = {}) => fetchJson(`${origin}/api/v1${path}`, method, options) };
      const preview = await s.api('GET', `/invites/${code}`);
      assert.equal(preview.body.space.name, DEMO_SPACE);
      assert.equal(preview.body.space.memberCount, 2);
      assert.equal(preview.body.signup, true);

      const joined = await register(s, code, 'newcomer');
      assert.equal(joined.status, 200);
      const token = joined.body.token;
      const accepted = await s.api('POST', `/invites/${code}/accept`, { token });
      const byId = new Map(accepted.body.channels.map((c) => [c.id, c]));
      const layout = accepted.body.channels.map((c) => [c.kind, c.name, byId.get(c.parentId)?.name ?? null]);
      assert.deepEqual(layout, [
        ['category', 'Text channels', null],
        ['text', 'welcome', 'Text channels'],
        ['text', 'general', 'Text channels'],
        ['category', 'Voice channels', null],
        ['voice', 'Lounge', 'Voice channels'],
      ]);
      const welcome = accepted.body.channels.find((c) => c.name === 'welcome');
      assert.equal(welcome.topic, 'Start here');
      const messages = await s.api('GET', `/channels/${welcome.id}/messages?limit=50`, { token });
      assert.deepEqual(messages.body.map((m) => m.author.username), ['mira', 'mira']);
      assert.match(messages.body[0].content, /^Welcome to the \*\*Quillmarch\*\* demo!/);
      assert.ok(new Date(messages.body[0].createdAt) < new Date(messages.body[1].createdAt));
      const members = await s.api('GET', `/spaces/${accepted.body.space.id}/members`, { token });
      assert.deepEqual(members.body.map((m) => m.user.username).sort(), ['jonas', 'mira', 'newcomer']);
      // The demo people show as online, so the member list is not empty of life.
      assert.equal(members.body.find((m) => m.user.username === 'mira').presence.status, 'online');
    } finally {
      await run.stop();
    }
  });

  it('refuses a state file without demo mode', async () => {
    const child = spawn(process.execPath, [SERVER, '--state', join(folder, 'x.json')], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    const code = await new Promise((resolve) => child.once('exit', resolve));
    assert.equal(code, 2);
    assert.match(err, /--state works only with --demo/);
  });
});

async function fetchJson(url, method, { token, body } = {}) {
  const response = await fetch(url, {
    method,
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
    body: body !== undefined ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  return { status: response.status, body: text === '' ? undefined : JSON.parse(text) };
}

describe('demo accounts across restarts', () => {
  const statePath = join(folder, 'restart', 'state.json');

  it('keeps accounts, sign-ins, the invite and the space ids, with secrets only as hashes', async () => {
    const first = await startServer({ statePath }, startDemoServer);
    const code = first.server.inviteCode;
    const joined = await register(first, code, 'returner');
    const { token } = joined.body;
    assert.equal((await first.api('PUT', '/users/@me/settings', { token, body: { theme: 'dark' } })).status, 204);
    const spaceId = first.server.space.id;
    const channelIds = first.server.channels.map((c) => c.id);
    await first.close();

    const saved = readFileSync(statePath, 'utf8');
    assert.equal(statSync(statePath).mode & 0o777, 0o600);
    assert.ok(!saved.includes(token), 'the token is stored');
    assert.ok(!saved.includes(PASSWORD), 'the password is stored');

    const second = await startServer({ statePath }, startDemoServer);
    try {
      assert.equal(second.server.inviteCode, code);
      assert.equal(second.server.space.id, spaceId);
      assert.deepEqual(second.server.channels.map((c) => c.id), channelIds);
      // The old token still opens the session, the password still signs in, the membership stays.
      assert.equal((await second.api('PUT', '/users/@me/settings', { token, body: { theme: 'light' } })).status, 204);
      const login = await second.api('POST', '/auth/login', { body: { username: 'returner', password: PASSWORD, deviceName: 'test', devicePublicKey: KEY } });
      assert.equal(login.status, 200);
      assert.equal(login.body.user.id, joined.body.user.id);
      const members = await second.api('GET', `/spaces/${spaceId}/members`, { token });
      assert.ok(members.body.some((m) => m.userId === joined.body.user.id));
      // New ids start above the restored ones.
      const later = await register(second, code, 'latecomer');
      assert.equal(later.status, 200);
      assert.ok(BigInt(later.body.user.id) > BigInt(joined.body.user.id));
      assert.equal((await second.api('POST', '/auth/logout', { token })).status, 204);
    } finally {
      await second.close();
    }
    // A sign-out is saved too: the token opens nothing after the next start.
    const third = await startServer({ statePath }, startDemoServer);
    try {
      assert.equal((await third.api('PUT', '/users/@me/settings', { token, body: {} })).status, 401);
    } finally {
      await third.close();
    }
  });

  it('starts afresh from a state file it cannot use, and says so', async () => {
    for (const [name, text] of [
      ['not JSON', '{"version": 1, "users": ['],
      ['another version', JSON.stringify({ version: 2, inviteCode: 'abcdefgh' })],
    ]) {
      const path = join(folder, 'broken.json');
      writeFileSync(path, text);
      const run = await runServer(['--demo', '--state', path]);
      await run.stop();
      assert.match(run.stderr(), /is unusable .*starting afresh/, name);
      const state = JSON.parse(readFileSync(path, 'utf8'));
      assert.equal(state.version, 1, name);
      assert.equal(run.lines[1].endsWith(`/invite/${state.inviteCode}`), true, name);
    }
  });
});
