// The chat server double as a child process on a free port, with its control interface, and the
// registration through its invite on the program's page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { clickButton, fieldValue, fill, text } from './ui.mjs';

const SERVER = fileURLToPath(new URL('../../chat-server/server.mjs', import.meta.url));

/** Resolves once the server printed its address (and, with `--demo`, its invite link). */
export async function startChatServer(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = args.includes('--demo') ? 2 : 1;
  let out = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').length > lines) resolve();
    });
    child.once('exit', (code) => reject(new Error(`the chat server ended with ${code}`)));
  });
  const [origin, invite = null] = out.trim().split('\n');
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    origin,
    invite,
    async control(method, path, body) {
      const response = await fetch(`${origin}/_control${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status}`);
      const text = await response.text();
      return text === '' ? null : JSON.parse(text);
    },
    stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

/** The double in demo mode: the demo space and an invite link to it. */
export function startDemoServer() {
  return startChatServer(['--demo']);
}

/** On the page that started with `invite`: goes on to its server and registers through the form. */
export async function registerThroughInvite(page, invite, { username, displayName, password }) {
  await clickButton(page, text('server.continue'));
  assert.equal(await fieldValue(page, text('auth.invite')), invite);
  await fill(page, text('auth.username'), username);
  await fill(page, text('auth.displayName'), displayName);
  await fill(page, text('auth.password'), password);
  await fill(page, text('auth.passwordRepeat'), password);
  await clickButton(page, text('auth.register'));
}
