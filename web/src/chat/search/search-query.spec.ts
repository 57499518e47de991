import { describe, expect, it } from 'vitest';
import { buildSearchParams, parseSearchQuery, type ParsedQuery, type SearchResolver } from './search-query';

const resolver: SearchResolver = {
  users: [
    // Listed first, but a display name only counts after every user name.
    { id: '1', username: 'bert', displayName: 'Alice' },
    { id: '2', username: 'alice', displayName: 'Alice Liddell' },
    { id: '3', username: 'carol', displayName: 'Caro Line' },
  ],
  channels: [
    { id: '10', title: 'General Chat' },
    { id: '11', title: 'random' },
  ],
};

const none = { text: '', authorId: null, channelId: null, hasFile: false, unresolved: [], dates: [] };

describe('parseSearchQuery', () => {
  const cases: [string, Partial<ParsedQuery>][] = [
    ['from:alice', { authorId: '2' }],
    ['von:@ALICE', { authorId: '2' }],
    ['from:"caro line"', { authorId: '3' }],
    ['in:"general chat" hello', { channelId: '10', text: 'hello' }],
    ['IN:#Random   hello   world ', { channelId: '11', text: 'hello world' }],
    ['from: hello', { text: 'from: hello' }],
    ['from:"" hello', { text: 'from:"" hello' }],
    ['hellofrom:alice', { text: 'hellofrom:alice' }],
    ['from:nobody in:nowhere has:pictures hi', { text: 'hi', unresolved: ['from:nobody', 'in:nowhere', 'has:pictures'] }],
    ['HAS:Datei', { hasFile: true }],
    ['hat:anhang has:attachment', { hasFile: true }],
    ['before:2024-01-01 hello AFTER:"last week"', { text: 'hello', dates: ['before:2024-01-01', 'AFTER:"last week"'] }],
    ['before: hello', { text: 'before: hello' }],
    ['"exact phrase" from:alice', { text: '"exact phrase"', authorId: '2' }],
  ];
  for (const [query, expected] of cases) {
    it(`reads ${JSON.stringify(query)}`, () => {
      expect(parseSearchQuery(query, resolver)).toEqual({ ...none, ...expected });
    });
  }
});

describe('buildSearchParams', () => {
  const parsed = (fields: Partial<ParsedQuery>): ParsedQuery => ({ ...none, ...fields });
  const cases: [string, Partial<ParsedQuery>, string | null, string | null, string | null][] = [
    ['nothing to search for', {}, '5', null, null],
    ['only an author, from a space', { authorId: '2' }, '5', null, 'authorId=2&spaceId=5'],
    ['a channel replaces the space', { text: 'hello', channelId: '10' }, '5', null, 'q=hello&channelId=10'],
    ['all filters in order, paging', { text: 'x', authorId: '2', hasFile: true }, null, '99', 'q=x&authorId=2&has=file&before=99'],
  ];
  for (const [name, fields, spaceId, before, expected] of cases) {
    it(name, () => expect(buildSearchParams(parsed(fields), spaceId, before)).toBe(expected));
  }

  it('keeps "&" and "=" inside q', () => {
    const built = new URLSearchParams(buildSearchParams(parsed({ text: 'a&authorId=5' }), null, null) ?? '');
    expect([...built]).toEqual([['q', 'a&authorId=5']]);
  });
});
