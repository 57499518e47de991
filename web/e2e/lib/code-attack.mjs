// Code that the highlighter's grammars choke on (their cost grows with the square of the length):
// text files of each kind that a member attaches, and a message with a long code block, as the
// browser test and the program test both send them. The page-side watch reads the longest task of
// the page's thread from a long-task observer and a heartbeat.

import assert from 'node:assert/strict';

export const CODE_CHARS = 100_000;
// The freezes this guards against lasted 3 to 100 seconds; a loaded machine may stretch an ordinary
// task (the program's engine draws in software) to a few hundred milliseconds, which is not what
// this is about. The longest task is printed for the record.
const FROZEN_MS = 1500;

/** Prints the watch's figures and fails when the page's thread stopped anywhere near a freeze. */
export function assertRunning(tasks, what) {
  console.log(`${what}: longest task ${tasks.longest} ms, longest heartbeat gap ${tasks.gap} ms, ${tasks.count} long tasks`);
  assert.ok(tasks.longest < FROZEN_MS && tasks.gap < FROZEN_MS, `${what}: the page stopped for ${JSON.stringify(tasks)}`);
}
const fill = (unit, length = CODE_CHARS) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);

// Per kind, the shape that cost its grammar most (tens of seconds to minutes for 100 000 characters).
export const HOSTILE_FILES = [
  ['settings.ini', fill('1'.repeat(199) + '\n')],
  ['Main.java', fill('a'.repeat(199) + '\n')],
  ['main.ts', fill('\n')],
  ['main.cpp', fill('a'.repeat(199) + '\n')],
  ['Program.cs', fill('word '.repeat(40) + '\n')],
  ['README.md', fill('['.repeat(199) + '\n')],
];

const HOSTILE_CODE = fill('a'.repeat(199) + '\n', CODE_CHARS - 1);
export const HOSTILE_BLOCK = '```cs\n' + HOSTILE_CODE + '\n```';
// Ordinary code of 10 000 characters: it is still coloured.
export const PLAIN_CODE = fill('export function add(a: number, b: number): number {\n  return a + b; // "sum"\n}\n\n', 10_000);
export const PLAIN_BLOCK = '```ts\n' + PLAIN_CODE + '\n```';

/** Seeds the channel: the long block first, then `fillers` messages, then the ordinary block and the files. */
export function seedCodeAttack(control, channelId, authorId, fillers = 85) {
  return control('POST', '/messages', {
    channelId,
    messages: [
      { authorId, content: HOSTILE_BLOCK },
      ...Array.from({ length: fillers }, (_, k) => ({ authorId, content: `Filler ${k + 1}` })),
      { authorId, content: PLAIN_BLOCK },
      {
        authorId,
        content: 'Files to look at',
        attachments: HOSTILE_FILES.map(([filename, text]) => ({ filename, contentType: 'text/plain', base64: Buffer.from(text).toString('base64') })),
      },
    ],
  });
}

/** Page script: starts watching the page's thread (again). */
export const WATCH = `(() => {
  const watch = (window.__taskWatch ??= { longest: 0, gap: 0, count: 0 });
  watch.longest = 0; watch.gap = 0; watch.count = 0;
  if (!watch.observer) {
    watch.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) { watch.count++; watch.longest = Math.max(watch.longest, entry.duration); }
    });
    watch.observer.observe({ type: 'longtask' });
    let last = performance.now();
    setInterval(() => { const now = performance.now(); watch.gap = Math.max(watch.gap, now - last); last = now; }, 20);
  }
  return true;
})()`;

/** Page script: the longest task and the longest heartbeat gap since WATCH, in milliseconds. */
export const READ = `(() => { const w = window.__taskWatch; return { longest: Math.round(w.longest), gap: Math.round(w.gap), count: w.count }; })()`;

// A folded block holds only its first lines, so blocks are told by how their text begins.
const blocksOf = (codes) =>
  `[...document.querySelectorAll('pre code')].filter((b) => { const t = b.textContent; return t.length > 0 && ${JSON.stringify(codes.map((c) => c.slice(0, 5000)))}.some((c) => c.startsWith(t) || t.startsWith(c)); })`;

/** Page script: how many blocks of the files are shown, and how many of them coloured. */
export const FILES_SHOWN = `(() => {
  const blocks = ${blocksOf(HOSTILE_FILES.map(([, code]) => code))};
  return { shown: blocks.length, coloured: blocks.filter((b) => b.querySelector('span[class^="hljs-"]')).length };
})()`;

/** Page script: the ordinary block's state. */
export const PLAIN_STATE = `(() => {
  const code = ${blocksOf([PLAIN_CODE])}[0];
  return code ? (code.querySelector('span.hljs-keyword') ? 'coloured' : 'plain') : 'absent';
})()`;

/** Page script: scrolls the timeline to its top (or its end). */
export const scrollTimeline = (toTop) => `(() => {
  const scroller = document.querySelector('[data-timeline-scroller]');
  scroller.scrollTop = ${toTop ? 0 : 'scroller.scrollHeight'};
  return true;
})()`;

/** Page script: whether the long block's row is mounted. */
export const HOSTILE_MOUNTED = `(${blocksOf([HOSTILE_CODE])}.length > 0)`;
