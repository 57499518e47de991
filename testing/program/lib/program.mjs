// Starts the real quillmarch binary with remote debugging on loopback and talks to its page over
// the DevTools protocol.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { get } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { endWithHelpers } from './process-tree.mjs';

export const PAGE_ORIGIN = 'qmshell://app';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function getJson(url) {
  return new Promise((resolve, reject) => {
    const req = get(url, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => {
        try {
          resolve(JSON.parse(body));
        } catch (error) {
          reject(error);
        }
      });
    });
    req.on('error', reject);
    req.setTimeout(2000, () => req.destroy(new Error('timeout')));
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The web engine's helper processes can still write into the folders a moment after the program
// itself has ended: removing a tree retries instead of failing on a file that appeared meanwhile.
export function removeTree(path) {
  rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// The binary, an APPDATA and a debugging port; `stop` ends it and removes the folder, unless the
// caller gave its own folder (to start the program again on the same data). `cwd` is the folder
// it starts in (a relative APPDATA is read from there). `netns` runs it in another network
// namespace: `wrap` is the command prefix that enters it and `reach` (port) answers a port of this
// process's loopback that leads to that port of the namespace's (testing/netfault).
export async function startProgram({ binary = process.env.QM_BINARY, args = [], env = {}, appdata: given = null, cwd, netns = null } = {}) {
  if (!binary) throw new Error('QM_BINARY names the quillmarch binary');
  const debugPort = await freePort();
  const appdata = given ?? mkdtempSync(join(tmpdir(), 'qm-program-'));
  const childEnv = {
    ...process.env,
    APPDATA: appdata,
    // The user's registry stand-in and autostart entries stay inside the run's folder.
    XDG_CONFIG_HOME: join(appdata, 'config'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    ...env,
  };
  // Chromium's sandbox refuses to run as root; tests only.
  if (process.getuid && process.getuid() === 0) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const started = process.hrtime.bigint();
  const command = netns ? [...netns.wrap, binary, ...args] : [binary, ...args];
  const child = spawn(command[0], command.slice(1), { cwd, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const port = netns ? await netns.reach(debugPort) : debugPort;
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    port,
    appdata,
    started,
    exited,
    output: () => output,
    async stop() {
      // Done once the web engine's helpers are gone too: they still write into the program's
      // folders (and the caller's, such as Downloads) for a while.
      await endWithHelpers(child);
      if (!given) removeTree(appdata);
    },
  };
}

// The page target once it shows the embedded origin.
export async function findPage(port, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const targets = await getJson(`http://127.0.0.1:${port}/json/list`);
      const page = targets.find((t) => t.type === 'page' && t.url.startsWith(PAGE_ORIGIN));
      if (page) return page;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error('no page target appeared');
}

export class Cdp {
  static async connect(url) {
    const socket = new WebSocket(url, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new Cdp(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.id !== undefined) {
        const call = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) call?.reject(new Error(message.error.message));
        else call?.resolve(message.result);
      } else {
        for (const listener of this.listeners) listener(message);
      }
    });
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Waits for the first event `method` for which `accept` holds.
  waitFor(method, accept = () => true, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no ${method} event`));
      }, timeoutMs);
      const listener = (message) => {
        if (message.method !== method || !accept(message.params)) return;
        clearTimeout(timer);
        this.listeners.delete(listener);
        resolve(message.params);
      };
      this.listeners.add(listener);
    });
  }

  // Evaluates in the page (awaiting promises) and answers the value; a thrown error becomes ours.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) {
      const detail = result.exceptionDetails.exception?.description ?? result.exceptionDetails.text;
      throw new Error(`page threw: ${detail}`);
    }
    return result.result.value;
  }

  close() {
    this.socket.close();
  }
}

// Connects to the page and waits until its interface and document are ready.
export async function connectPage(port, timeoutMs = 30000) {
  const target = await findPage(port, timeoutMs);
  const cdp = await Cdp.connect(target.webSocketDebuggerUrl);
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ready = await cdp
      .evaluate(`typeof window.qmShell === 'object' && document.readyState === 'complete'`)
      .catch(() => false);
    if (ready) return cdp;
    await sleep(25);
  }
  throw new Error('the page interface never appeared');
}

// startProgram and connectPage together; the program's output is printed when the page never comes
// (within `pageTimeoutMs`, 30 s unless given).
export async function startWithPage({ pageTimeoutMs, ...options } = {}) {
  const program = await startProgram(options);
  try {
    return { program, page: await connectPage(program.port, pageTimeoutMs) };
  } catch (error) {
    console.error(program.output());
    await program.stop();
    throw error;
  }
}

/** Quits the program through its page, as the tray's "Quit" does; answers its exit code. */
export async function quitProgram(program, page) {
  page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
  const { code } = await program.exited;
  page.close();
  return code;
}
