import { describe, expect, it } from 'vitest';
import { buildRows, joinsPrevious, keepUnchanged } from './timeline-rows';
import { msg } from './fixtures/history';

const at = (h: number, m: number, s = 0, day = 10) => new Date(2024, 4, day, h, m, s).getTime();

describe('grouping', () => {
  it.each<[string, number, number, object, boolean]>([
    ['6:59 apart', at(12, 0), at(12, 6, 59), {}, true],
    ['7:00 apart', at(12, 0), at(12, 7), {}, false],
    ['across midnight, one minute apart', at(23, 59, 30), at(0, 0, 30, 11), {}, false],
    ['a reply', at(12, 0), at(12, 1), { replyToId: '5', referencedMessage: { id: '5' } }, false],
    ['another author', at(12, 0), at(12, 1), { authorId: '2' }, false],
  ])('%s', (_name, first, second, fields, grouped) => {
    const previous = msg('100', { createdAt: first });
    expect(joinsPrevious(msg('101', { createdAt: second, ...fields }), previous, false)).toBe(grouped);
  });

  it('never joins across the new-messages line', () => {
    expect(joinsPrevious(msg('101', { createdAt: at(12, 1) }), msg('100', { createdAt: at(12, 0) }), true)).toBe(false);
  });
});

const shape = (rows: ReturnType<typeof buildRows>) =>
  rows.map((row) => (row.kind === 'message' ? `${row.message.id}${row.grouped ? '+' : ''}` : row.kind));

describe('rows', () => {
  const list = [
    msg('100', { createdAt: at(23, 50, 0, 9) }),
    msg('101', { createdAt: at(23, 51, 0, 9) }),
    msg('102', { createdAt: at(0, 5) }),
    msg('103', { createdAt: at(0, 6), authorId: '2' }),
    msg('104', { createdAt: at(0, 7), authorId: '2' }),
  ];

  it.each<[string, number, string | null, string[]]>([
    ['a day separator starts the range and every new day', 0, null, ['day', '100', '101+', 'day', '102', '103', '104+']],
    ['the first rendered message never joins one above the range', 1, null, ['day', '101', 'day', '102', '103', '104+']],
    ['the line stands before the first unread message of someone else', 0, '102', ['day', '100', '101+', 'day', '102', 'new', '103', '104+']],
    ['no line when the first unread message is mine', 0, '101', ['day', '100', '101+', 'day', '102', '103', '104+']],
    ['everything read: no line', 0, '104', ['day', '100', '101+', 'day', '102', '103', '104+']],
  ])('%s', (_name, start, lastRead, expected) => {
    expect(shape(buildRows(list, start, list.length, lastRead, '1'))).toEqual(expected);
  });

  it.each<[string, (number | null)[], string[]]>([
    ['between two of one day: no separator, joins nothing', [at(12, 0), null, at(12, 2)], ['day', '100', '101', '102']],
    ['first in the range: the next dated one opens the day', [null, at(12, 1), at(12, 2)], ['100', 'day', '101', '102+']],
    ['before a new day', [at(23, 0, 0, 9), null, at(0, 1)], ['day', '100', '101', 'day', '102']],
  ])('a message without a time %s', (_name, times, expected) => {
    const list = times.map((createdAt, i) => msg(String(100 + i), { createdAt }));
    expect(shape(buildRows(list, 0, list.length, null, '1'))).toEqual(expected);
  });

  it('does not join two messages a minute apart across midnight', () => {
    const list = [msg('100', { createdAt: at(23, 59, 30, 9) }), msg('101', { createdAt: at(0, 0, 30) })];
    expect(shape(buildRows(list, 0, list.length, null, '1'))).toEqual(['day', '100', 'day', '101']);
  });

  it('keys a message by its nonce, so the confirmed copy takes the pending one’s place', () => {
    const pending = msg('pending-n1', { nonce: 'n1', pending: true });
    const confirmed = msg('105', { nonce: 'n1' });
    const key = (m: typeof pending) => buildRows([m], 0, 1, null, '1')[1].key;
    expect(key(confirmed)).toBe(key(pending));
    // Two messages claiming one nonce still get distinct keys.
    const rows = buildRows([msg('106', { nonce: 'x' }), msg('107', { nonce: 'x' })], 0, 2, null, '1');
    expect(new Set(rows.map((row) => row.key)).size).toBe(rows.length);
  });
});

describe('messages of blocked members', () => {
  // Author "9" is blocked; the others are not.
  const shapeOf = (rows: ReturnType<typeof buildRows>) =>
    rows.map((row) => (row.kind === 'blocked' ? `blocked(${row.ids.join(',')}${row.open ? ' open' : ''})` : row.kind === 'message' ? `${row.message.id}${row.grouped ? '+' : ''}` : row.kind));
  const hiding = (opened: string[] = []) => ({ hidden: (m: { authorId: string }) => m.authorId === '9', opened: new Set(opened) });
  const list = [
    msg('100', { createdAt: at(12, 0) }),
    msg('101', { createdAt: at(12, 1), authorId: '9' }),
    msg('102', { createdAt: at(12, 2), authorId: '9' }),
    msg('103', { createdAt: at(12, 3), authorId: '9', content: 'still blocked' }),
    msg('104', { createdAt: at(12, 4) }),
    msg('105', { createdAt: at(12, 5), authorId: '9' }),
  ];

  it.each<[string, string | null, string[], string[]]>([
    ['a run of them is one line, and the message after it does not join across', null, [], ['day', '100', 'blocked(101,102,103)', '104', 'blocked(105)']],
    ['a run shown draws its messages under the line, the first with its head', null, ['101', '102', '103'], ['day', '100', 'blocked(101,102,103 open)', '101', '102+', '103+', '104', 'blocked(105)']],
    ['one shown (a jump to it) stands alone between the hidden ones', null, ['102'], ['day', '100', 'blocked(101)', 'blocked(102 open)', '102', 'blocked(103)', '104', 'blocked(105)']],
    ['the new-messages line splits a run', '101', [], ['day', '100', 'blocked(101)', 'new', 'blocked(102,103)', '104', 'blocked(105)']],
  ])('%s', (_name, lastRead, opened, expected) => {
    expect(shapeOf(buildRows(list, 0, list.length, lastRead, '1', hiding(opened)))).toEqual(expected);
  });

  it('splits a run at a new day, each day under its separator', () => {
    const days = [msg('100', { createdAt: at(23, 59, 0, 9), authorId: '9' }), msg('101', { createdAt: at(0, 1), authorId: '9' })];
    expect(shapeOf(buildRows(days, 0, 2, null, '1', hiding()))).toEqual(['day', 'blocked(100)', 'day', 'blocked(101)']);
  });

  it('never hides a message still being sent', () => {
    const pending = [msg('pending-n1', { nonce: 'n1', pending: true, authorId: '9' })];
    expect(shapeOf(buildRows(pending, 0, 1, null, '1', hiding()))).toEqual(['day', 'pending-n1']);
  });

  it('gives a line whose run grew or opened a new row object', () => {
    const first = keepUnchanged(new Map(), buildRows(list, 0, 3, null, '1', hiding()));
    const grown = keepUnchanged(first.byKey, buildRows(list, 0, 4, null, '1', hiding()));
    const opened = keepUnchanged(grown.byKey, buildRows(list, 0, 4, null, '1', hiding(['101', '102', '103'])));
    const line = (rows: typeof first.rows) => rows.find((row) => row.kind === 'blocked');
    expect(line(grown.rows)).not.toBe(line(first.rows));
    expect(line(opened.rows)).not.toBe(line(grown.rows));
    expect(keepUnchanged(opened.byKey, buildRows(list, 0, 4, null, '1', hiding(['101', '102', '103']))).rows).toEqual(opened.rows);
  });
});

describe('keepUnchanged', () => {
  it('hands back the earlier object of every row that did not change, and the new one of each that did', () => {
    const list = [msg('100', { createdAt: at(12, 0) }), msg('101', { createdAt: at(12, 1) }), msg('102', { createdAt: at(12, 2) })];
    const first = keepUnchanged(new Map(), buildRows(list, 1, 3, null, '1'));
    // One more message shown above: "101" now joins it, "102" stays as it was.
    const second = keepUnchanged(first.byKey, buildRows(list, 0, 3, null, '1'));
    const byId = (rows: typeof first.rows, id: string) => rows.find((row) => row.kind === 'message' && row.message.id === id);
    expect(byId(second.rows, '102')).toBe(byId(first.rows, '102'));
    expect(byId(second.rows, '101')).not.toBe(byId(first.rows, '101'));
    expect(second.rows.map((row) => (row.kind === 'message' ? `${row.message.id}${row.grouped ? '+' : ''}` : row.kind))).toEqual(['day', '100', '101+', '102+']);
  });
});
