// Starts a chat server double for one test file and speaks to its control interface. Each file gets
// its own server, so scripted answers and resets of files running in parallel never meet.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';
import { afterAll, beforeAll } from 'vitest';

// Vitest runs from web/; under jsdom the module URL is no file URL, so the path hangs off the root.
const script = resolve(process.cwd(), '../testing/chat-server/server.mjs');

let origin = '';
let child: ChildProcess | undefined;

export function useChatServer(): void {
  beforeAll(async () => {
    child = spawn(process.execPath, [script, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    origin = await new Promise<string>((resolve, reject) => {
      child!.once('exit', (code) => reject(new Error(`chat server exited with ${code}`)));
      createInterface({ input: child!.stdout! }).once('line', (line) => resolve(line.trim()));
    });
  });
  afterAll(() => {
    child?.kill('SIGTERM');
  });
}

export const chatServer = (): string => origin;

export interface ChatServerProcess {
  origin: string;
  stop: () => Promise<void>;
}

/** A server process of its own, for tests that stop and restart it on the same port. */
export async function spawnChatServer(port = 0, args: string[] = []): Promise<ChatServerProcess> {
  const proc = spawn(process.execPath, [script, '--port', String(port), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise<string>((resolve, reject) => {
    proc.once('exit', (code) => reject(new Error(`chat server exited with ${code}`)));
    createInterface({ input: proc.stdout! }).once('line', (line) => resolve(line.trim()));
  });
  const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
  return {
    origin: address,
    stop: async () => {
      proc.kill('SIGTERM');
      await exited;
    },
  };
}

/** Asks the control interface of the given server (not the file's shared one). */
export async function controlOf(server: string, method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(`${server}/_control${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`control ${path}: ${response.status} ${text}`);
  return text === '' ? undefined : JSON.parse(text);
}

export function control(method: string, path: string, body?: unknown): Promise<any> {
  return controlOf(origin, method, path, body);
}
