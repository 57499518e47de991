import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parsedMessage } from '../chat/markdown/parse-cache';
import { FakeRest, ids, pagedHistory, type Call } from '../chat/timeline/fixtures/history';
import { MessageStore } from '../chat/timeline/message-store.svelte';
import type { RestClient } from '../core/rest';
import { useSettingsStorage } from '../core/settings.svelte';
import { AppStore } from '../core/store.svelte';
import { FIRST_PAINT_TRIM_MS, memorySaver, RETRIM_MS, trimAfterFirstPaint, type HiddenMemoryDeps } from './memory-saver';

const CHANNELS = ['11', '12', '13', '14'];
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
let messages: MessageStore;
let rest: FakeRest;

beforeEach(async () => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  // Sends to channel 13 never come back: its message stays pending.
  rest = new FakeRest((call: Call) => (call.method === 'POST' ? new Promise(() => {}) : pagedHistory(call.path.split('/')[2], ids(3))(call)));
  const app = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  app.me = { id: '1', displayName: 'Me' };
  app.channels = Object.fromEntries(CHANNELS.map((id) => [id, { id, kind: 'text', spaceId: '5' }]));
  messages = new MessageStore({ rest, app, nonce: () => 'nonce', now: () => Date.now() });
  for (const id of CHANNELS) await messages.open(id);
  messages.send('13', 'still on its way', null, []);
  await flush();
});

afterEach(() => messages.dispose());

const cached = () => CHANNELS.filter((id) => messages.get(id));

function hide(level: unknown, onScreen: string | null) {
  const order: string[] = [];
  const gc = vi.fn(() => order.push('gc'));
  const trim = vi.fn(() => order.push('trim'));
  const later: (() => void)[] = [];
  memorySaver({ onScreen: () => onScreen, keepOnly: (id) => messages.keepOnly(id), collectGarbage: gc, trim, later: (run) => later.push(run), every: () => () => {} })(level);
  return { gc, trim, order, runLater: () => later.splice(0).forEach((run) => run()) };
}

describe('the memory saver on the page', () => {
  it('at "low" keeps the channel on screen and unsent messages, drops the rest, then collects garbage', async () => {
    const tree = parsedMessage('**kept** until hidden');
    const { gc, trim, order, runLater } = hide('low', '12');
    expect(cached()).toEqual(['12']);
    // The parsed trees went too: the same text is parsed afresh.
    expect(parsedMessage('**kept** until hidden')).not.toBe(tree);
    // Collected only after the views had a turn to let go of what was dropped.
    expect(gc).not.toHaveBeenCalled();
    expect(trim).not.toHaveBeenCalled();
    runLater();
    // The working sets are trimmed once the engine has let go of the garbage.
    expect(order).toEqual(['gc', 'trim']);
    // The unsent message is kept aside and back with its channel.
    await messages.open('13');
    expect(messages.get('13')!.msgs.at(-1)).toMatchObject({ content: 'still on its way', pending: true });
  });

  it('with no channel on screen keeps only unsent messages', async () => {
    hide('low', null);
    expect(cached()).toEqual([]);
    await messages.open('13');
    expect(messages.get('13')!.msgs.filter((m) => m.pending).map((m) => m.content)).toEqual(['still on its way']);
  });

  it.each(['normal', undefined, 'LOW', 1])('at %j keeps everything', (level) => {
    const tree = parsedMessage('stays');
    const { gc, trim, runLater } = hide(level, '12');
    runLater();
    expect(cached()).toEqual(CHANNELS);
    expect(parsedMessage('stays')).toBe(tree);
    expect(gc).not.toHaveBeenCalled();
    expect(trim).not.toHaveBeenCalled();
  });

  it('a dropped channel loads afresh when opened again', async () => {
    hide('low', '12');
    const before = rest.calls.filter((c) => c.path.startsWith('/channels/11/')).length;
    await messages.open('11');
    expect(rest.calls.filter((c) => c.path.startsWith('/channels/11/'))).toHaveLength(before + 1);
    expect(messages.get('11')!.msgs).toHaveLength(3);
  });

  it('a page without gc() collects nothing and does not throw', () => {
    const later: (() => void)[] = [];
    expect(() => memorySaver({ onScreen: () => null, keepOnly: () => {}, later: (run) => later.push(run), every: () => () => {} })('low')).not.toThrow();
    expect(() => later.forEach((run) => run())).not.toThrow();
  });

  it('keeps the working sets trimmed while the level stays low, and not while in voice', () => {
    const timers: { ms: number; run: () => void; stopped: boolean }[] = [];
    const every: HiddenMemoryDeps['every'] = (ms, run) => {
      const timer = { ms, run, stopped: false };
      timers.push(timer);
      return () => void (timer.stopped = true);
    };
    let inVoice = false;
    const order: string[] = [];
    const trim = vi.fn(() => order.push('trim'));
    const gc = () => order.push('gc');
    const saver = memorySaver({ onScreen: () => '12', keepOnly: () => {}, collectGarbage: gc, trim, later: () => {}, every, busy: () => inVoice });
    saver('low');
    // A second "low" (minimised, then closed to the tray) keeps the one timer.
    saver('low');
    expect(timers.map((t) => t.ms)).toEqual([RETRIM_MS]);
    timers[0].run();
    expect(order).toEqual(['gc', 'trim']);
    inVoice = true;
    timers[0].run();
    expect(trim).toHaveBeenCalledTimes(1);
    saver('normal');
    expect(timers[0].stopped).toBe(true);
    // Hidden again: trimming starts anew.
    saver('low');
    expect(timers).toHaveLength(2);
    expect(timers[1].stopped).toBe(false);
  });
});

describe('the trim after the first paint', () => {
  it('trims once, two seconds after the first frame has been drawn, and not before', () => {
    const frames: (() => void)[] = [];
    const timers: [() => void, number][] = [];
    const trim = vi.fn();
    trimAfterFirstPaint(trim, (run) => frames.push(run), (run, ms) => timers.push([run, ms]));
    frames.shift()!();
    expect(timers).toEqual([]);
    frames.shift()!();
    expect(timers.map(([, ms]) => ms)).toEqual([FIRST_PAINT_TRIM_MS]);
    expect(trim).not.toHaveBeenCalled();
    timers[0][0]();
    expect(trim).toHaveBeenCalledTimes(1);
    expect([frames.length, timers.length]).toEqual([0, 1]);
  });
});
