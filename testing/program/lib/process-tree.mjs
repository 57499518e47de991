// Process trees under /proc: a program and the helpers it started, which can outlive it.
import { existsSync, readFileSync, readdirSync } from 'node:fs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Every process below `pid` (itself first, then its descendants level by level). */
export function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i] && !tree.includes(child)) tree.push(child);
  }
  return tree;
}

/** Waits until every one of `pids` has ended, at most `timeoutMs`; then ends the rest for good. */
export async function awaitGone(pids, timeoutMs = 10_000) {
  const alive = () => pids.filter((pid) => existsSync(`/proc/${pid}`));
  for (const deadline = Date.now() + timeoutMs; alive().length > 0 && Date.now() < deadline; ) await sleep(50);
  for (const pid of alive()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
}

/** Ends `child` (SIGTERM, SIGKILL after `killAfterMs`) and waits for the helpers it started, which
 *  outlive it for a while and can still write into its folders. */
export async function endWithHelpers(child, killAfterMs = 5000) {
  const helpers = processTree(child.pid).slice(1);
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), killAfterMs);
    await exited;
    clearTimeout(timer);
  }
  await awaitGone(helpers);
}
