// Starts the chat server double once for the whole test run and hands its address to the tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';

const script = fileURLToPath(new URL('../../testing/chat-server/server.mjs', import.meta.url));

export function startChatServer(): Promise<{ origin: string; child: ChildProcess }> {
  const child = spawn(process.execPath, [script, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('chat server did not start')), 10_000);
    child.once('exit', (code) => reject(new Error(`chat server exited with ${code}`)));
    createInterface({ input: child.stdout! }).once('line', (origin) => {
      clearTimeout(timer);
      resolve({ origin: origin.trim(), child });
    });
  });
}

let running: ChildProcess | undefined;

export default async function setup(project: TestProject) {
  const { origin, child } = await startChatServer();
  running = child;
  project.provide('chatServer', origin);
  return () => {
    running?.kill('SIGTERM');
  };
}

declare module 'vitest' {
  export interface ProvidedContext {
    chatServer: string;
  }
}
