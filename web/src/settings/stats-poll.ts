// The program's memory and processor figures as `process_stats` answers them, and the pane's poll:
// every 2 s while the pane is open and the page visible, at once again when the page shows.

export const POLL_MS = 2000;

export interface ProcessStats {
  workingSet: number;
  privateBytes: number;
  cpuPercent: number | null;
  processes: number;
}

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);

/** The native answer with every figure a number (a missing one 0) and an unknown share null. */
export function readStats(answer: unknown): ProcessStats {
  const raw = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const cpu = raw.cpuPercent;
  return {
    workingSet: count(raw.workingSet),
    privateBytes: count(raw.privateBytes),
    cpuPercent: typeof cpu === 'number' && Number.isFinite(cpu) ? cpu : null,
    processes: count(raw.processes),
  };
}

export interface PollDeps {
  fetch: () => Promise<unknown>;
  onStats: (stats: ProcessStats) => void;
  doc: Pick<Document, 'hidden' | 'addEventListener' | 'removeEventListener'>;
}

/** Starts polling; answers the function that ends it. A failed call skips that round. */
export function pollStats({ fetch, onStats, doc }: PollDeps): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let ended = false;
  const once = () => {
    fetch().then(
      (answer) => {
        if (!ended) onStats(readStats(answer));
      },
      () => {},
    );
  };
  const run = () => {
    if (timer !== null || doc.hidden) return;
    once();
    timer = setInterval(once, POLL_MS);
  };
  const pause = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const visibility = () => (doc.hidden ? pause() : run());
  doc.addEventListener('visibilitychange', visibility);
  run();
  return () => {
    ended = true;
    pause();
    doc.removeEventListener('visibilitychange', visibility);
  };
}
