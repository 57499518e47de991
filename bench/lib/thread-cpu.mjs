// Where a process tree's CPU time goes: every thread of every process, named by the process type
// (bench/lib/tree-memory.mjs) and the thread's own name, between two snapshots.
import { readFileSync, readdirSync } from 'node:fs';
import { processTree, processType } from './tree-memory.mjs';

const TICKS = 100; // clock ticks per second of /proc's times

function threadTicks(pid, tid) {
  const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
  const open = stat.indexOf('(');
  const close = stat.lastIndexOf(')');
  const fields = stat.slice(close + 2).split(' ');
  const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
  const switches = [...status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)].reduce((sum, m) => sum + Number(m[1]), 0);
  return { name: stat.slice(open + 1, close), ticks: Number(fields[11]) + Number(fields[12]), switches };
}

/**
 * CPU ticks and context switches of each thread of the tree now, keyed "pid/tid", with the process
 * type and thread name. On a virtual machine every switch costs, so wake-ups matter beside CPU time.
 */
export function threadSnapshot(pid) {
  const out = new Map();
  for (const p of processTree(pid)) {
    const type = processType(p);
    let tasks;
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      continue; // gone
    }
    for (const tid of tasks) {
      try {
        out.set(`${p}/${tid}`, { type, ...threadTicks(p, tid) });
      } catch {
        // gone
      }
    }
  }
  return out;
}

/**
 * Shares of one core over `seconds` between two snapshots, summed per process type and per thread
 * name within it (Chromium names its pools "ThreadPoolForeg", "AudioOutputDevi", …); threads that
 * started after the first snapshot count from zero.
 */
export function threadShares(before, after, seconds) {
  const types = new Map();
  for (const [key, now] of after) {
    const then = before.get(key) ?? { ticks: 0, switches: 0 };
    const spent = (now.ticks - then.ticks) / TICKS / seconds;
    const switches = (now.switches - then.switches) / seconds;
    if (spent <= 0 && switches <= 0) continue;
    if (!types.has(now.type)) types.set(now.type, { share: 0, switches: 0, threads: new Map() });
    const type = types.get(now.type);
    type.share += spent;
    type.switches += switches;
    const thread = type.threads.get(now.name) ?? { share: 0, switches: 0 };
    type.threads.set(now.name, { share: thread.share + spent, switches: thread.switches + switches });
  }
  return types;
}

/**
 * One line per process type, largest first, with its busiest thread names (≥ 0.5 % of a core), each
 * with its context switches per second.
 */
export function describeShares(name, shares) {
  const pct = (share) => `${(share * 100).toFixed(1)} %`;
  const lines = [...shares].sort((a, b) => b[1].share - a[1].share).map(([type, t]) => {
    const threads = [...t.threads].filter(([, s]) => s.share >= 0.005).sort((a, b) => b[1].share - a[1].share);
    const each = threads.map(([n, s]) => `${n} ${pct(s.share)} (${s.switches.toFixed(0)}/s)`).join(', ');
    return `  ${type} ${pct(t.share)}, ${t.switches.toFixed(0)} switches/s: ${each}`;
  });
  return [`${name} per process type and thread:`, ...lines].join('\n');
}
