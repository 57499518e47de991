// The chat server double in demo mode on a free port, for whole-program tests.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { clickButton, fieldValue, fill, text } from './ui.mjs';

const SERVER = fileURLToPath(new URL('../../chat-server/server.mjs', import.meta.url));

/** The demo server; answers its address, invite link, a control call and a stop function. */
export async function startDemoServer() {
  const child = spawn(process.execPath, [SERVER, '--demo', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').length > 2) resolve();
    });
    child.once('exit', (code) => reject(new Error(`the chat server ended with ${code}`)));
  });
  const [origin, invite] = out.trim().split('\n');
  return {
    origin,
    invite,
    control: async (method, path, body) => {
      const response = await fetch(`${origin}/_control${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return response.status === 204 ? null : response.json();
    },
    stop: () => {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      return exited;
    },
  };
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
