// Colouring of code blocks, off the page's thread: texts go one at a time to a worker, which is
// ended when a text takes longer than TIME_LIMIT_MS (the text then stays plain). Answers are kept
// per text, so a block that mounts again while the timeline scrolls is not coloured again, and the
// page builds the elements of an answer in slices short enough never to stop it.
import ColourWorker from './highlight.worker?worker';
import type { ColourAnswer, ColourRequest } from './highlight.worker';
import { MAX_HIGHLIGHT, type Run } from './runs';

export const TIME_LIMIT_MS = 5000;
/** Answers kept, counted by the length of their texts. */
const CACHE_CHARS = 2_000_000;
const SLICE_MS = 8;

export interface ColourJob {
  /** The runs, or null when the text stays plain. */
  result: Promise<Run[] | null>;
  /** This caller no longer waits; a text nobody waits for any more is not coloured. */
  cancel(): void;
}

interface Job {
  id: number;
  key: string;
  code: string;
  lang: string;
  waiting: Set<(runs: Run[] | null) => void>;
}

type WorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'onmessage' | 'onerror'>;

let createWorker: () => WorkerLike = () => new ColourWorker({ name: 'code-colouring' });
let worker: WorkerLike | null = null;
let running: Job | null = null;
let limit: ReturnType<typeof setTimeout> | undefined;
let nextId = 1;
// Newest last: the block mounted last is the one on screen while the timeline scrolls.
const queue: Job[] = [];
const cache = new Map<string, Run[] | null>();
let cachedChars = 0;

/** Replaces how the worker is made (tests, pages without a worker script) and forgets every answer. */
export function useColourWorker(factory: () => WorkerLike): void {
  worker?.terminate();
  worker = null;
  running = null;
  clearTimeout(limit);
  queue.length = 0;
  cache.clear();
  cachedChars = 0;
  createWorker = factory;
}

function remember(key: string, runs: Run[] | null): void {
  if (cache.delete(key)) cachedChars -= key.length;
  cache.set(key, runs);
  cachedChars += key.length;
  for (const old of cache.keys()) {
    if (cachedChars <= CACHE_CHARS) break;
    cache.delete(old);
    cachedChars -= old.length;
  }
}

function finish(job: Job, runs: Run[] | null): void {
  clearTimeout(limit);
  running = null;
  remember(job.key, runs);
  for (const resolve of job.waiting) resolve(runs);
  pump();
}

function stopWorker(): void {
  worker?.terminate();
  worker = null;
}

function startWorker(): WorkerLike {
  const next = createWorker();
  next.onmessage = (event: MessageEvent<ColourAnswer>) => {
    if (running && event.data?.id === running.id) finish(running, event.data.runs);
  };
  // A worker that cannot load or dies leaves its text plain; the next text gets a new one.
  next.onerror = () => {
    stopWorker();
    if (running) finish(running, null);
  };
  return next;
}

function pump(): void {
  if (running) return;
  const job = queue.pop();
  if (!job) return;
  running = job;
  try {
    worker ??= startWorker();
    worker.postMessage({ id: job.id, code: job.code, lang: job.lang } satisfies ColourRequest);
  } catch {
    stopWorker();
    return finish(job, null);
  }
  limit = setTimeout(() => {
    stopWorker();
    finish(job, null);
  }, TIME_LIMIT_MS);
}

/** Asks for the colouring of `code` in `lang`; a text coloured before answers at once. */
export function colourCode(code: string, lang: string): ColourJob {
  const language = lang.trim().toLowerCase();
  if (!language || code.length > MAX_HIGHLIGHT) return { result: Promise.resolve(null), cancel() {} };
  const key = `${language}\n${code}`;
  if (cache.has(key)) {
    const runs = cache.get(key)!;
    remember(key, runs);
    return { result: Promise.resolve(runs), cancel() {} };
  }
  let job = running?.key === key ? running : queue.find((queued) => queued.key === key);
  if (!job) {
    job = { id: nextId++, key, code, lang: language, waiting: new Set() };
    queue.push(job);
  }
  const owner = job;
  let resolve!: (runs: Run[] | null) => void;
  const result = new Promise<Run[] | null>((done) => (resolve = done));
  owner.waiting.add(resolve);
  pump();
  return {
    result,
    cancel() {
      owner.waiting.delete(resolve);
      resolve(null);
      const at = queue.indexOf(owner);
      if (owner.waiting.size === 0 && at >= 0) queue.splice(at, 1);
    },
  };
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The elements of the runs: spans with their class names and text nodes, nothing else. Built a slice
 * at a time, giving the page back its thread between slices; null once `current` says the block
 * moved on.
 */
export async function buildColoured(runs: readonly Run[], current: () => boolean, doc: Document = document): Promise<DocumentFragment | null> {
  const fragment = doc.createDocumentFragment();
  const parents: Node[] = [fragment];
  const lists: (readonly Run[])[] = [runs];
  const at: number[] = [0];
  let sliceStart = performance.now();
  let made = 0;
  while (lists.length > 0) {
    const top = lists.length - 1;
    const run = lists[top][at[top]++];
    if (run === undefined) {
      lists.pop();
      parents.pop();
      at.pop();
      continue;
    }
    if (typeof run === 'string') parents[top].appendChild(doc.createTextNode(run));
    else {
      const span = doc.createElement('span');
      if (run.cls) span.className = run.cls;
      parents[top].appendChild(span);
      parents.push(span);
      lists.push(run.runs);
      at.push(0);
    }
    if (++made % 256 === 0 && performance.now() - sliceStart > SLICE_MS) {
      await nextTask();
      if (!current()) return null;
      sliceStart = performance.now();
    }
  }
  return current() ? fragment : null;
}
