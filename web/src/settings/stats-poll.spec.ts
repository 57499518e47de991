import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { POLL_MS, pollStats, readStats, type ProcessStats } from './stats-poll';

describe('readStats', () => {
  it.each<[unknown, ProcessStats]>([
    [
      { workingSet: 2048, privateBytes: 1024, cpuPercent: 12.5, processes: 4 },
      { workingSet: 2048, privateBytes: 1024, cpuPercent: 12.5, processes: 4 },
    ],
    [{ workingSet: 2048, privateBytes: 1024, cpuPercent: null, processes: 4 }, { workingSet: 2048, privateBytes: 1024, cpuPercent: null, processes: 4 }],
    [{ workingSet: 'x', cpuPercent: 'NaN' }, { workingSet: 0, privateBytes: 0, cpuPercent: null, processes: 0 }],
    [null, { workingSet: 0, privateBytes: 0, cpuPercent: null, processes: 0 }],
  ])('%j', (answer, stats) => {
    expect(readStats(answer)).toEqual(stats);
  });
});

class FakeDocument extends EventTarget {
  hidden = false;
  show(hidden: boolean) {
    this.hidden = hidden;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

describe('pollStats', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function start(doc = new FakeDocument()) {
    let calls = 0;
    const seen: ProcessStats[] = [];
    const fetch = () => {
      calls++;
      return Promise.resolve({ workingSet: calls, privateBytes: 0, cpuPercent: 1, processes: 1 });
    };
    const stop = pollStats({ fetch, onStats: (stats) => seen.push(stats), doc });
    return { doc, stop, seen, calls: () => calls };
  }

  it('asks at once and then every 2 s', async () => {
    const poll = start();
    await vi.advanceTimersByTimeAsync(0);
    expect(poll.calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(poll.calls()).toBe(4);
    expect(poll.seen.map((s) => s.workingSet)).toEqual([1, 2, 3, 4]);
    poll.stop();
  });

  it('rests while the page is hidden and asks again as soon as it shows', async () => {
    const poll = start();
    poll.doc.show(true);
    await vi.advanceTimersByTimeAsync(POLL_MS * 5);
    expect(poll.calls()).toBe(1);
    poll.doc.show(false);
    expect(poll.calls()).toBe(2);
    // Showing twice does not start a second timer.
    poll.doc.show(false);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(poll.calls()).toBe(3);
    poll.stop();
  });

  it('does not start on a hidden page', async () => {
    const doc = new FakeDocument();
    doc.hidden = true;
    const poll = start(doc);
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(poll.calls()).toBe(0);
    poll.stop();
  });

  it('ends with the pane: no more calls, no answer shown after it, no reaction to visibility', async () => {
    const poll = start();
    poll.stop();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    poll.doc.show(true);
    poll.doc.show(false);
    expect(poll.calls()).toBe(1);
    expect(poll.seen).toEqual([]);
  });

  it('keeps polling after a failed call', async () => {
    let calls = 0;
    const seen: number[] = [];
    const stop = pollStats({
      fetch: () => (++calls === 1 ? Promise.reject(new Error('gone')) : Promise.resolve({ processes: calls })),
      onStats: (stats) => seen.push(stats.processes),
      doc: new FakeDocument(),
    });
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(seen).toEqual([2]);
    stop();
  });
});
