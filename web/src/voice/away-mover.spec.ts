import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '../core/store-types';
import { AWAY_CHECK_MS, AwayMover } from './away-mover';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const MINUTE = 60_000;

function mover(options: { idle?: number | null | 'fails'; awayAfter?: number; live?: boolean; current?: string } = {}) {
  const channels: Channel[] = [
    { id: '13', kind: 'voice', spaceId: '1', name: 'Lounge', position: 1 },
    { id: '15', kind: 'voice', spaceId: '1', name: 'Away', position: 2, mode: 'away', awayAfter: options.awayAfter ?? 10 },
  ];
  const joined: string[] = [];
  const notices: string[] = [];
  const target = new EventTarget();
  const idle = options.idle === undefined ? 0 : options.idle;
  let current = options.current ?? '13';
  const away = new AwayMover({
    channelId: () => current,
    channel: (id) => channels.find((c) => c.id === id),
    spaceChannels: () => channels,
    live: () => options.live ?? false,
    join: (id) => {
      joined.push(id);
      current = id;
    },
    idleSeconds: idle === null ? null : async () => (idle === 'fails' ? Promise.reject('no') : idle),
    notice: (name) => notices.push(name),
    now: () => Date.now(),
    target: target as never,
  });
  away.start();
  return { away, joined, notices, target };
}

describe('the away mover', () => {
  it.each([
    ['idle for the away time per the system', { idle: 600 }, ['15']],
    ['typing elsewhere 2 minutes ago', { idle: 120 }, []],
    ['live', { idle: 600, live: true }, []],
    ['already in the away channel', { idle: 600, current: '15' }, []],
    ['an away time of 0 is no away channel', { idle: 600, awayAfter: 0 }, []],
    ['an unknown idle time: the page\'s own activity decides', { idle: 'fails' as const }, ['15']],
  ])('%s', async (_name, options, moved) => {
    const { joined, notices } = mover(options);
    await vi.advanceTimersByTimeAsync(10 * MINUTE + AWAY_CHECK_MS);
    expect(joined).toEqual(moved);
    expect(notices).toEqual(moved.length ? ['Away'] : []);
  });

  it('the microphone\'s speaking report counts as activity; page input only outside the shell', async () => {
    const inShell = mover({ idle: 10_000 });
    await vi.advanceTimersByTimeAsync(9 * MINUTE);
    inShell.away.active();
    inShell.target.dispatchEvent(new Event('keydown'));
    await vi.advanceTimersByTimeAsync(9 * MINUTE);
    expect(inShell.joined).toEqual([]);

    const browser = mover({ idle: null });
    await vi.advanceTimersByTimeAsync(9 * MINUTE);
    browser.target.dispatchEvent(new Event('pointerdown'));
    await vi.advanceTimersByTimeAsync(9 * MINUTE);
    expect(browser.joined).toEqual([]);
    await vi.advanceTimersByTimeAsync(2 * MINUTE);
    expect(browser.joined).toEqual(['15']);
  });

  it('stops checking when stopped', async () => {
    const { away, joined } = mover({ idle: 600 });
    away.stop();
    await vi.advanceTimersByTimeAsync(20 * MINUTE);
    expect(joined).toEqual([]);
  });
});
