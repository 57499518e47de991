// The chat server double in demo mode on a free loopback port, for whole-program tests.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('../../chat-server/server.mjs', import.meta.url));

/** The demo server; answers its address, invite link, its control interface and a stop function. */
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
    control: async (method, path) => {
      const response = await fetch(`${origin}/_control${path}`, { method });
      return response.status === 204 ? null : response.json();
    },
    stop: () => {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      return exited;
    },
  };
}
