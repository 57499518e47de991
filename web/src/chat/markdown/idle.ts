// Work that can wait until the page is idle, at most IDLE_WAIT_MS: the engine then runs it between
// frames instead of in the task that is drawing one.
const IDLE_WAIT_MS = 300;

/** Runs `work` when the page is next idle; answers a function that cancels it. */
export function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout: IDLE_WAIT_MS });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, 0);
  return () => clearTimeout(handle);
}
