import { describe, expect, it } from 'vitest';
import { changeNotify, inQuietHours, isMuted, notifyLevelOf, parseNotify, shouldNotify, type NotifyContext, type NotifySettings } from './notify-rules';

const dm = { id: '10', kind: 'dm', spaceId: null };
const text = { id: '20', kind: 'text', spaceId: '1' };
const other = { id: '21', kind: 'text', spaceId: '1' };

function context(over: Partial<NotifyContext> = {}): NotifyContext {
  return { channel: text, authorId: '7', meId: '5', mentionsMe: false, myStatus: 'online', viewing: false, authorBlocked: false, enabled: true, ...over };
}

describe('levels and mutes', () => {
  const notify: NotifySettings = { '1': { level: 'none' }, '20': { level: 'all' } };
  it.each([
    [{}, dm, 'all'],
    [{}, text, 'mentions'],
    [notify, text, 'all'],
    [notify, other, 'none'],
    [{ '1': { level: 'none' } }, { ...dm, spaceId: '1' }, 'all'],
  ] as const)('%j, channel %j: %s', (settings, channel, level) => expect(notifyLevelOf(settings as NotifySettings, channel)).toBe(level));

  it('a muted space silences its channel even at level "all"', () => {
    const settings: NotifySettings = { '1': { muted: true }, '20': { level: 'all' } };
    expect(isMuted(settings, text)).toBe(true);
    expect(shouldNotify(settings, context({ mentionsMe: true }))).toBe(false);
    expect(isMuted(settings, dm)).toBe(false);
  });
});

describe('shouldNotify', () => {
  it.each([
    ['a direct channel without settings, any message', {}, { channel: dm }, true],
    ['a text channel without settings, no mention', {}, {}, false],
    ['a text channel without settings, a mention', {}, { mentionsMe: true }, true],
    ['the own message at level all', { '20': { level: 'all' } }, { authorId: '5' }, false],
    ['a blocked author', { '20': { level: 'all' } }, { authorBlocked: true }, false],
    ['while viewing the channel', {}, { channel: dm, viewing: true }, false],
    ['toasts switched off', {}, { channel: dm, enabled: false }, false],
    ['do not disturb', {}, { channel: dm, myStatus: 'dnd' }, false],
    ['level none with a mention', { '20': { level: 'none' } }, { mentionsMe: true }, false],
    ['space none, channel all', { '1': { level: 'none' }, '20': { level: 'all' } }, {}, true],
    ['space none, sibling channel', { '1': { level: 'none' }, '20': { level: 'all' } }, { channel: other, mentionsMe: true }, false],
  ] as const)('%s: %s', (_, settings, over, expected) =>
    expect(shouldNotify(settings as NotifySettings, context(over as Partial<NotifyContext>))).toBe(expected),
  );
});

describe('quiet hours', () => {
  const at = (h: number, m: number) => new Date(2025, 0, 15, h, m, 30);
  it.each([
    [1320, 480, 23, 30, true],
    [1320, 480, 7, 59, true],
    [1320, 480, 8, 0, false],
    [1320, 480, 21, 59, false],
    [1320, 480, 22, 0, true],
    [1320, 480, 0, 0, true],
    [480, 1320, 23, 30, false],
    [480, 1320, 7, 59, false],
    [480, 1320, 8, 0, true],
    [480, 1320, 21, 59, true],
    [480, 1320, 22, 0, false],
    [600, 600, 10, 0, false],
    [600, 600, 3, 0, false],
  ])('from %i to %i at %i:%i: %s', (from, to, h, m, quiet) => expect(inQuietHours({ enabled: true, from, to }, at(h, m))).toBe(quiet));

  it('is never quiet when switched off', () => expect(inQuietHours({ enabled: false, from: 0, to: 1439 }, at(12, 0))).toBe(false));
});

describe('changing and reading entries', () => {
  it.each([
    [undefined, { level: 'all' }, { level: 'all' }],
    [{ level: 'all' }, { level: null }, null],
    [{ level: 'all', muted: true }, { level: null }, { muted: true }],
    [{ muted: true }, { muted: false }, null],
    [{ level: 'none' }, { muted: true }, { level: 'none', muted: true }],
    [undefined, { muted: false }, null],
  ] as const)('%j changed by %j gives %j', (entry, change, result) => expect(changeNotify(entry as never, change as never)).toEqual(result));

  it('keeps only id keys with object values, the three levels and a mute flag that is exactly true', () => {
    const synced = JSON.parse(
      '{"abc":{"level":"all"},"12":{"level":"loud"},"13":{"level":"none","muted":1},"14":{"muted":true},"15":"all","__proto__":{"level":"all"},"16":{"level":"mentions","extra":1}}',
    );
    const parsed = parseNotify(synced);
    expect(parsed).toEqual({ '13': { level: 'none' }, '14': { muted: true }, '16': { level: 'mentions' } });
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect(parseNotify([{ level: 'all' }])).toEqual({});
  });
});
