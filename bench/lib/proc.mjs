// A process tree under /proc: its members, their summed proportional set size and CPU time.
import { readFileSync } from 'node:fs';
import { processTree } from '../../testing/program/lib/process-tree.mjs';

const statFields = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};

export { processTree };

export function treePss(pid) {
  let total = 0;
  let count = 0;
  for (const p of processTree(pid)) {
    try {
      total += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]);
      count++;
    } catch {
      // gone
    }
  }
  return { mib: total / 1024, processes: count };
}

/** User and system CPU seconds of the tree's running processes (clock ticks of 1/100 s). */
export function treeCpuSeconds(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const f = statFields(p);
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // gone
    }
  }
  return ticks / 100;
}
