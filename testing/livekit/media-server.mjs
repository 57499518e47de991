// Starts the real media server (built by scripts/livekit-install) for a test, inside the test's own
// loopback-only network namespace (scripts/in-netns), and stops it hard: a first SIGTERM would
// drain rooms for about 25 s.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const MEDIA_CONFIG = join(here, 'livekit.yaml');
export const MEDIA_BINARY = process.env.QM_LIVEKIT_SERVER ?? join(here, '../../build/livekit/livekit-server');

/** The key pair of the config file, which the chat server double signs its tokens with. */
export function mediaKeys(config = MEDIA_CONFIG) {
  const lines = readFileSync(config, 'utf8').split('\n');
  const at = lines.findIndex((line) => line.trim() === 'keys:');
  const pair = /^\s+([\w-]+):\s*(\S+)\s*$/.exec(lines[at + 1] ?? '');
  if (at < 0 || !pair) throw new Error(`no key pair in ${config}`);
  return { apiKey: pair[1], apiSecret: pair[2] };
}

/**
 * True when every address of the namespace is a loopback one: nothing can leave this machine. (The
 * independent media client's interface, testing/livekit-peer, carries a loopback address too.)
 */
export function inLoopbackOnlyNamespace() {
  return Object.values(networkInterfaces())
    .flat()
    .every((a) => (a.family === 'IPv4' ? a.address.startsWith('127.') : a.address === '::1'));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answers(url) {
  try {
    return (await fetch(url, { signal: AbortSignal.timeout(500) })).ok;
  } catch {
    return false;
  }
}

/** The running server: `url` for clients (ws:), `httpUrl`, the key pair, `stop`. `netns` starts it in a
 *  host of the fault harness instead (testing/netfault): `wrap` enters it, `reach` (port) answers the
 *  port of this process's loopback that leads there; `url` is then the host's own. */
export async function startMediaServer({ binary = MEDIA_BINARY, config = MEDIA_CONFIG, port = 7880, netns = null } = {}) {
  if (!netns && !inLoopbackOnlyNamespace()) throw new Error('the media server is started only inside a loopback-only network namespace (scripts/in-netns)');
  if (!existsSync(binary)) throw new Error(`no media server at ${binary}: scripts/livekit-install builds it`);
  const httpUrl = `http://127.0.0.1:${netns ? await netns.reach(port) : port}`;
  // Its ports are fixed by the config: one server per namespace, so tests in one run one at a time.
  if (await answers(httpUrl)) throw new Error(`a media server already answers at ${httpUrl} in this namespace`);
  const command = [...(netns?.wrap ?? []), binary, '--config', config];
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log = (log + chunk).slice(-20_000)));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const deadline = Date.now() + 15_000;
  while (!(await answers(httpUrl))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`the media server did not start:\n${log}`);
    }
    await sleep(100);
  }
  return {
    url: `ws://127.0.0.1:${port}`,
    httpUrl,
    ...mediaKeys(config),
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
}
