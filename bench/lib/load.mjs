// The machine's load, for the benchmarks' waits and beside their figures. A wait's bound is what
// it needs on an idle machine, stretched by the load per core: a busy machine makes a run slower,
// never makes it fail; and a figure says under what load it was taken.
import { availableParallelism, loadavg } from 'node:os';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The one-minute load average per core. */
export const loadPerCore = () => loadavg()[0] / availableParallelism();

/** `ms`, the bound of a wait on an idle machine, at the load now: 1× idle, 2× fully loaded, 6× at
 *  five processes waiting per core. */
export const loadBound = (ms) => Math.round(ms * (1 + loadPerCore()));

/** The load beside a figure. */
export const loadNote = () => `[load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores]`;

/** Prints a figure with the load beside it. */
export const figure = (...parts) => console.log(...parts, loadNote());

/**
 * Polls `check` (which may be async) every `everyMs` until it answers a truthy value, and answers
 * that value; after `ms` at the load of each moment (`loadBound`) it answers the last value, or
 * throws `what` when given.
 */
export async function waitUntil(check, ms, { everyMs = 50, what } = {}) {
  const start = performance.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (performance.now() - start >= loadBound(ms)) {
      if (what) throw new Error(`${what} (waited ${((performance.now() - start) / 1000).toFixed(1)} s ${loadNote()})`);
      return value;
    }
    await sleep(everyMs);
  }
}
