// The chat server double as a child process for the browser tests, with its control interface.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../testing/chat-server/server.mjs');

/** Starts a server on a free port, with further command-line `args`; resolves once it printed its address.
 *  `wrap` is a command prefix to start it with, such as one that enters a network namespace. */
export async function startChatServer(args = [], { wrap = [] } = {}) {
  const command = [...wrap, process.execPath, script, '--port', '0', ...args];
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  const origin = await new Promise((done, fail) => {
    child.once('exit', (code) => fail(new Error(`chat server exited with ${code}`)));
    createInterface({ input: child.stdout }).once('line', (line) => done(line.trim()));
  });
  const exited = new Promise((done) => child.once('exit', done));
  return {
    origin,
    child,
    control: (method, path, body) => controlOf(origin, method, path, body),
    stop: async () => {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

export async function controlOf(origin, method, path, body) {
  const response = await fetch(`${origin}/_control${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${text}`);
  return text === '' ? undefined : JSON.parse(text);
}
