// A coding agent on the real program: `quillmarch-hook claude` relays a session's hook events to
// the running client of Alice, which raises a desktop notification when the agent waits for
// permission (read from a notification service of our own on the session bus) and shares the
// session's state through the chat server double, so that Bob's client shows it on Alice's row.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { startChatServer } from './lib/chat-server.mjs';
import { startWithPage } from './lib/program.mjs';
import { text, waitUntil } from './lib/ui.mjs';

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const PASSWORD = 'long enough pw';
const SPACE = 'Agent Lab';
const binDir = () => dirname(process.env.QM_BINARY);

/** The notification service: answers once it owns the name; `shown` collects what it was asked. */
async function startRecorder() {
  // It serves as long as its standard input stays open.
  const child = spawn(join(binDir(), 'qm_notification_service'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const shown = [];
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      const entry = JSON.parse(line);
      if (entry.call === 'ready') resolve();
      else if (entry.call === 'Notify') shown.push(entry);
    });
    child.once('exit', (code) => reject(new Error(`the notification service ended with ${code}`)));
  });
  return { shown, stop: () => child.kill('SIGTERM') };
}

/** One hook event of a Claude Code session, through the relay as the agent runs it. */
function hook(env, profile, event) {
  const child = spawn(join(binDir(), 'quillmarch-hook'), ['claude', '--profile', profile], { env: { ...process.env, ...env }, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(JSON.stringify(event));
  return new Promise((resolve) => child.once('exit', resolve));
}

describe('agent sessions through the hook relay', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-agents-'));
  const projectDir = join(home, 'work', 'quill-proj');
  let server;
  let recorder;
  const clients = {};

  async function signIn(name, args = []) {
    await server.control('POST', '/users', { username: name, password: PASSWORD });
    const login = await fetch(`${server.origin}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: name, password: PASSWORD, deviceName: 'test', devicePublicKey: KEY }),
    }).then((r) => r.json());
    const profile = `agents-${name}`;
    const env = { XDG_RUNTIME_DIR: join(home, `run-${name}`), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const { program, page } = await startWithPage({ args: ['--profile', profile, ...args], appdata: join(home, name), env });
    clients[name] = { program, page, profile, env, user: login.user };
    // Signed in as the client itself leaves it: the session in the keyring, the server and the
    // agent settings in the settings file; the reload boots from them.
    const session = { server: server.origin, token: login.token, userId: login.user.id, deviceId: login.device.id };
    const settings = { server: server.origin, showMembers: true, agent: { enabled: true, share: true, project: true, hidden: [], alertPermission: true, alertDone: true } };
    await page.evaluate(`qmShell.invoke('session_set', ${JSON.stringify({ server: server.origin, json: JSON.stringify(session) })})`);
    await page.evaluate(`qmShell.invoke('settings_save', ${JSON.stringify({ json: JSON.stringify(settings) })})`);
    await page.send('Page.reload');
    return clients[name];
  }

  before(async () => {
    mkdirSync(projectDir, { recursive: true });
    server = await startChatServer();
    recorder = await startRecorder();
  });

  after(async () => {
    for (const { program, page } of Object.values(clients)) {
      page.close();
      await program.stop();
    }
    recorder?.stop();
    await server?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('working, permission and done reach the notification service and the other member', async () => {
    // Alice's window stays hidden, so the client alerts her.
    const alice = await signIn('alice', ['--minimized']);
    const bob = await signIn('bob');
    await server.control('POST', '/spaces', { ownerId: bob.user.id, name: SPACE, memberIds: [alice.user.id] });
    await bob.page.send('Page.reload');
    await waitUntil(bob.page, `((el) => el !== null && (el.click(), true))(document.querySelector(${JSON.stringify(`button.space[aria-label="${SPACE}"]`)}))`, 'the space in the rail');
    await waitUntil(bob.page, `document.querySelector('aside.members')?.textContent.includes('alice')`, "Alice in Bob's member list");

    const session = { session_id: '7f3c0d52-9a41-4b8e-a0c1-2d5e6f708192', transcript_path: join(home, 'transcript.jsonl'), cwd: projectDir };
    const badge = (state) =>
      waitUntil(bob.page, `document.querySelector('aside.members .agent-badge')?.classList.contains(${JSON.stringify(state)})`, `Alice's agent badge "${state}" on Bob's page`);

    // The relay has no pipe to write to until Alice's client listens; the first prompt is repeated until it lands.
    for (let i = 0; i < 40; i++) {
      await hook(alice.env, alice.profile, { ...session, hook_event_name: 'UserPromptSubmit', prompt: 'Fix the failing test' });
      const shown = await bob.page.evaluate(`new Promise((r) => setTimeout(() => r(document.querySelector('aside.members .agent-badge.working') !== null), 500))`);
      if (shown) break;
    }
    await badge('working');
    const label = await bob.page.evaluate(`document.querySelector('aside.members .agent-badge').getAttribute('aria-label')`);
    assert.match(label, new RegExp(`^Claude Code · quill-proj · ${text('agents.state.working')} \\(`));

    await hook(alice.env, alice.profile, { ...session, hook_event_name: 'PermissionRequest', tool_name: 'Bash', tool_input: { command: 'npm test' } });
    await badge('permission');
    const deadline = Date.now() + 10000;
    while (!recorder.shown.some((n) => n.summary === 'Claude Code needs your permission') && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const toast = recorder.shown.find((n) => n.summary === 'Claude Code needs your permission');
    assert.ok(toast, `no permission notification among ${JSON.stringify(recorder.shown)}`);
    assert.equal(toast.body, 'quill-proj');

    await hook(alice.env, alice.profile, { ...session, hook_event_name: 'PostToolUse', tool_name: 'Bash' });
    await hook(alice.env, alice.profile, { ...session, hook_event_name: 'Stop', stop_hook_active: false });
    await badge('done');
    // A short turn ends without a second notification.
    assert.equal(recorder.shown.filter((n) => n.summary.startsWith('Claude Code')).length, 1);
  });
});
