// Memory of a process tree counted as if it ran alone: every physical page that any process of
// the tree maps, counted once, whether other processes (of the tree or outside it) share it or not.
// PSS divides shared pages among all their users, so it falls when unrelated processes map the same
// libraries; this count does not. Read from /proc/PID/pagemap, which needs root for the frame
// numbers. PSS (from smaps_rollup) stays beside it, named as such.
import { execFile } from 'node:child_process';
import { closeSync, openSync, readFileSync, readSync } from 'node:fs';
import { processTree } from '../../testing/program/lib/process-tree.mjs';

export { processTree };

const PAGE = 4096;
const CHUNK = 1 << 16; // pagemap entries per read


/** The Chromium process type from the command line: browser, renderer, gpu-process, zygote, utility:network… */
export function processType(pid) {
  let args;
  try {
    // Chromium's helpers rewrite their title: one text with blanks in place of the separators.
    args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  } catch {
    return 'gone';
  }
  const value = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  const type = value('type');
  if (!type) return args[0].includes('crashpad') ? 'crashpad' : 'browser';
  const sub = value('utility-sub-type');
  return sub ? `${type}:${sub.split('.').at(-1)}` : type;
}

/** Frame numbers of the present pages and swap slots of the swapped ones that `pid` maps. */
function mappedPages(pid, frames, swapped) {
  let smaps;
  let fd;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return false;
  }
  const buffer = Buffer.alloc(CHUNK * 8);
  try {
    // Only ranges with resident or swapped pages: the engines reserve many GiB that hold nothing.
    const range = /^([0-9a-f]+)-([0-9a-f]+) [^\n]*\n(?:(?![0-9a-f]+-)[^\n]*\n)*/gm;
    for (const m of smaps.matchAll(range)) {
      if (!/^(Rss|Swap):\s+[1-9]/m.test(m[0])) continue;
      const first = parseInt(m[1], 16) / PAGE;
      const end = parseInt(m[2], 16) / PAGE;
      for (let page = first; page < end; page += CHUNK) {
        const count = Math.min(CHUNK, end - page);
        const got = readSync(fd, buffer, 0, count * 8, page * 8) / 8;
        for (let i = 0; i < got; i++) {
          const low = buffer.readUInt32LE(i * 8);
          const high = buffer.readUInt32LE(i * 8 + 4);
          if (high & 0x80000000) frames.add((high & 0x7fffff) * 2 ** 32 + low);
          else if (high & 0x40000000) swapped.add((high & 0x7fffff) * 2 ** 32 + low);
        }
      }
    }
  } finally {
    closeSync(fd);
  }
  return true;
}

function pss(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]) * 1024;
  } catch {
    return 0;
  }
}

const mib = (pages) => (pages * PAGE) / 2 ** 20;

/**
 * The tree of `pid`: `alone` MiB (each page once over the whole tree), `pss` MiB (the sum of PSS),
 * and per process type the same two figures, `alone` counting each page once within that type.
 */
export function treeMemory(pid) {
  const all = new Set();
  const allSwapped = new Set();
  const types = new Map();
  let pssBytes = 0;
  let processes = 0;
  for (const p of processTree(pid)) {
    const type = processType(p);
    if (!types.has(type)) types.set(type, { frames: new Set(), swapped: new Set(), pss: 0, processes: 0 });
    const entry = types.get(type);
    if (!mappedPages(p, entry.frames, entry.swapped)) continue;
    const own = pss(p);
    entry.pss += own;
    entry.processes++;
    pssBytes += own;
    processes++;
  }
  const perType = {};
  for (const [type, entry] of types) {
    if (entry.processes === 0) continue;
    for (const f of entry.frames) all.add(f);
    for (const s of entry.swapped) allSwapped.add(s);
    perType[type] = { alone: mib(entry.frames.size + entry.swapped.size), pss: entry.pss / 2 ** 20, processes: entry.processes };
  }
  return { alone: mib(all.size + allSwapped.size), pss: pssBytes / 2 ** 20, processes, perType };
}

/** One line per tree: the alone figure, PSS beside it, then per type. */
export function describeTree(name, tree) {
  const types = Object.entries(tree.perType)
    .sort((a, b) => b[1].alone - a[1].alone)
    .map(([type, t]) => `${type} ×${t.processes} ${t.alone.toFixed(0)} (PSS ${t.pss.toFixed(0)})`)
    .join(', ');
  return `${name}: ${tree.alone.toFixed(0)} MiB as if alone (PSS ${tree.pss.toFixed(0)} MiB) over ${tree.processes} processes; ${types}`;
}

/** Asks the kernel to page out what every process of the tree of `pid` alone maps, the way the
 *  program trims its helper processes (build/native/bench/bench_page_out, built by `make build`). */
export function pageOutTree(pid, binary = new URL('../../build/native/bench/bench_page_out', import.meta.url).pathname) {
  return new Promise((done) => execFile(binary, processTree(pid).map(String), () => done()));
}
