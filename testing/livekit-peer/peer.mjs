// The independent LiveKit client (peer.py, LiveKit's Python SDK) as a member of the program's voice
// rooms, for the media checks and the voice benchmarks: started from the venv the bootstrap makes,
// driven one JSON line at a time. Its events ("epoch", "rotated", "e2ee_state", "key_failed") are
// kept in `events`.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { inLoopbackOnlyNamespace } from '../livekit/media-server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const PEER_PYTHON = resolve(here, '../../build/livekit-peer/bin/python');

/** A started client; `call(cmd, args)` answers its result or rejects with its error text. */
export function startPeer({ name = 'peer' } = {}) {
  if (!existsSync(PEER_PYTHON)) throw new Error(`no ${PEER_PYTHON}: run scripts/bootstrap`);
  const child = spawn(PEER_PYTHON, [join(here, 'peer.py')], { stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map();
  const events = [];
  const errors = [];
  let next = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.event) {
      events.push({ ...message, at: performance.now() });
      return;
    }
    const waiting = pending.get(message.id);
    pending.delete(message.id);
    if (message.ok) waiting?.resolve(message.result);
    else waiting?.reject(new Error(`${name}: ${message.error}`));
  });
  createInterface({ input: child.stderr }).on('line', (line) => {
    errors.push(line);
    if (process.env.QM_PEER_LOG) console.error(`[${name}] ${line}`);
  });
  const exited = new Promise((done) => child.once('exit', done));
  exited.then((code) => {
    for (const waiting of pending.values()) waiting.reject(new Error(`${name} ended (${code}):\n${errors.slice(-20).join('\n')}`));
    pending.clear();
  });
  return {
    child,
    events,
    errors,
    call(cmd, args = {}) {
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(`${JSON.stringify({ id, cmd, ...args })}\n`);
      });
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

export const PEER_ADDRESS = '127.0.1.1';

/**
 * LiveKit's native engine gathers no candidates on the loopback interface, so inside a namespace
 * of scripts/in-netns it would find no way to the media server. A veth pair of the namespace's own
 * gives it one: both ends stay in the namespace, and its only address is a loopback one
 * (`PEER_ADDRESS`, IPv6 off), so nothing can leave. Done once per namespace; it goes with it.
 */
export function givePeerAnInterface() {
  if (!inLoopbackOnlyNamespace()) throw new Error('the independent client runs only inside a loopback-only network namespace (scripts/in-netns)');
  const up = execFileSync('ip', ['-o', 'link'], { encoding: 'utf8' });
  if (up.includes(' qmpeer:') || up.includes(' qmpeer@')) return;
  for (const args of [
    ['link', 'add', 'qmpeer', 'type', 'veth', 'peer', 'name', 'qmpeer-end'],
    ['addr', 'add', `${PEER_ADDRESS}/32`, 'dev', 'qmpeer'],
  ]) execFileSync('ip', args);
  for (const end of ['qmpeer', 'qmpeer-end']) {
    writeFileSync(`/proc/sys/net/ipv6/conf/${end}/disable_ipv6`, '1');
    execFileSync('ip', ['link', 'set', end, 'up']);
  }
}
