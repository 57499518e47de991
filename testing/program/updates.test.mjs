// Self-update on the real program: the chat server double publishes a signed release over https on
// 127.0.0.1, and the client signed in to it checks, downloads and verifies it in the background.
// It runs the update-check build (the program with the build folder's test signing key and test
// certificate authority compiled in); the page's web engine trusts that authority through the
// user's certificate store of the private home that scripts/with-services gives each check.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { createChatServer } from '../chat-server/lib/app.mjs';
import { until } from './lib/signed-in.mjs';
import { removeTree, startWithPage } from './lib/program.mjs';
import { text, waitUntil } from './lib/ui.mjs';

const binary = process.env.QM_UPDATE_BINARY ?? join(dirname(process.env.QM_BINARY ?? '.'), 'quillmarch_updatetest');
const trust = process.env.QM_UPDATE_TRUST ?? join(dirname(binary), 'update-test-trust');
const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const PASSWORD = 'long enough pw';
const OFFERED = '0.1.18';
const PLATFORM = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';

/** The test authority in the certificate store of the web engine, which reads it from $HOME. */
function trustAuthorityInPage() {
  // Only the private home of a with-services run: a developer's own store is never touched.
  assert.ok(process.env.QM_SERVICES_HOME && process.env.HOME === process.env.QM_SERVICES_HOME, 'run under scripts/with-services');
  const store = join(process.env.HOME, '.pki', 'nssdb');
  if (!existsSync(join(store, 'cert9.db'))) {
    mkdirSync(store, { recursive: true });
    execFileSync('certutil', ['-d', `sql:${store}`, '-N', '--empty-password']);
  }
  execFileSync('certutil', ['-d', `sql:${store}`, '-A', '-t', 'C,,', '-n', 'Quillmarch update test CA', '-i', join(trust, 'ca.pem')]);
}

/** A JSON request to the double over https, trusting only the test authority. */
function call(origin, method, path, body) {
  return new Promise((resolve, reject) => {
    const req = request(`${origin}${path}`, { method, ca: readFileSync(join(trust, 'ca.pem')), headers: { 'Content-Type': 'application/json' } }, (res) => {
      let answer = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (answer += d));
      res.on('end', () => {
        if (res.statusCode >= 300) return reject(new Error(`${method} ${path}: ${res.statusCode} ${answer}`));
        resolve(answer === '' ? null : JSON.parse(answer));
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

/** Base64 of the minisign signature file of `bytes`, made with the test secret key. */
function sign(dir, bytes, trustedComment) {
  const file = join(dir, `signed-${createHash('sha256').update(trustedComment).digest('hex').slice(0, 8)}`);
  writeFileSync(file, bytes);
  execFileSync('minisign', ['-S', '-s', join(trust, 'signing.key'), '-m', file, '-x', `${file}.minisig`, '-t', trustedComment], { stdio: 'ignore' });
  return readFileSync(`${file}.minisig`).toString('base64');
}

describe('the update check of the signed-in program', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-updates-'));
  const installer = Buffer.concat([Buffer.from(`installer ${OFFERED}\n`), Buffer.alloc(200_000, 7)]);
  let server;
  const programs = [];

  before(async () => {
    assert.ok(existsSync(binary), `no update-check build at ${binary}`);
    trustAuthorityInPage();
    server = await createChatServer({ tls: { key: readFileSync(join(trust, 'server.key')), cert: readFileSync(join(trust, 'server.pem')) } });
  });

  after(async () => {
    for (const { program, page } of programs) {
      page.close();
      await program.stop();
    }
    await server?.close();
    removeTree(home);
  });

  /** Publishes `installer` as `OFFERED`, signed for the version `signedFor`. */
  function publish(signedFor) {
    const signature = sign(home, installer, `timestamp:1765800000\tfile:setup-${OFFERED}.bin\tversion:${signedFor}`);
    const manifest = {
      version: OFFERED,
      notes: 'Faster start',
      pub_date: '2025-03-01T09:05:00Z',
      platforms: { [PLATFORM]: { url: `${server.origin}/updates/setup-${OFFERED}.bin`, signature, size: installer.length } },
    };
    return call(server.origin, 'PUT', '/_control/updates', { manifest, files: { [`setup-${OFFERED}.bin`]: installer.toString('base64') } });
  }

  /** A new user in a program of their own, signed in as the client itself leaves it: the reload boots from it. */
  async function signIn(name) {
    await call(server.origin, 'POST', '/_control/users', { username: name, password: PASSWORD });
    const login = await call(server.origin, 'POST', '/api/v1/auth/login', { username: name, password: PASSWORD, deviceName: 'test', devicePublicKey: KEY });
    const profile = `updates-${name}`;
    const appdata = join(home, name);
    const env = { XDG_RUNTIME_DIR: join(home, `run-${name}`), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const { program, page } = await startWithPage({ binary, args: ['--profile', profile], appdata, env });
    programs.push({ program, page });
    const session = { server: server.origin, token: login.token, userId: login.user.id, deviceId: login.device.id };
    await page.evaluate(`qmShell.invoke('session_set', ${JSON.stringify({ server: server.origin, json: JSON.stringify(session) })})`);
    await page.evaluate(`qmShell.invoke('settings_save', ${JSON.stringify({ json: JSON.stringify({ server: server.origin }) })})`);
    await page.send('Page.reload');
    // Signed in for real: the page reaches the double's gateway over https too.
    await until(() => server.gateway.describe().some((c) => c.userId === login.user.id), `${name}'s gateway connection`, 30000);
    const data = join(appdata, 'Quillmarch', profile);
    return { program, page, update: join(data, 'update'), log: join(data, 'logs', 'quillmarch.log') };
  }

  const BANNER = `(document.querySelector('.banner[role=status] span')?.textContent ?? null)`;
  const shown = (key) => text(key).replace('{version}', OFFERED);
  const logText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');
  // A wait that fails shows what the program logged meanwhile.
  const withLog = (file, waiting) =>
    waiting.catch((error) => {
      error.message += `\nthe program's log:\n${logText(file)}`;
      throw error;
    });

  test('a release signed for its version is downloaded in the background and offered as ready', async () => {
    await publish(OFFERED);
    const alice = await signIn('alice');
    // The first check comes 10 s after the page is up; the download follows it at once.
    await withLog(alice.log, waitUntil(alice.page, `${BANNER} === ${JSON.stringify(shown('app.updateReady'))}`, 'the banner "ready"', 60000));
    const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
    assert.equal(sha256(readFileSync(join(alice.update, 'setup.exe'))), sha256(installer));
    assert.deepEqual(JSON.parse(readFileSync(join(alice.update, 'pending.json'), 'utf8')), { version: OFFERED, server: server.origin });
    assert.doesNotMatch(logText(alice.log), /update (check|download) failed/);
  });

  test('a signature for another version is refused: no installer kept, the failure logged', async () => {
    await publish('0.1.19');
    const bob = await signIn('bob');
    const refusal = `update download failed: the update's signature is for version 0.1.19, not ${OFFERED}`;
    await withLog(bob.log, until(() => logText(bob.log).includes(refusal), `"${refusal}" in the log`, 60000));
    assert.equal(existsSync(bob.update), false, 'an update folder was left behind');
    // Never "ready": the release stays offered, and installing it would download and verify it again.
    assert.equal(await bob.page.evaluate(BANNER), shown('app.updateAvailable'));
  });
});
