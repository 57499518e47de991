import { describe, expect, it } from 'vitest';
import { fuzzyScore, rankEntries, switcherEntries, type SwitcherEntry } from './quick-switcher';

describe('fuzzyScore', () => {
  it.each([
    ['', 'general', 0],
    ['gen', 'general', 1000 - 0.1 * 4],
    ['GEN', 'General', 1000 - 0.1 * 4],
    ['ral', 'general', 1000 - 2 * 4 - 0.1 * 4],
    // scattered: g (first char: 1 + 5), n (1), l (1); minus 0.1 × 7
    ['gnl', 'general', 1 + 5 + 1 + 1 - 0.7],
    // adjacent hits add 8; "o" after "-" and "t" after "_" start words
    ['dvot', 'dev-ops_team', 1 + 5 + 1 + 1 + 5 + 1 + 5 - 1.2],
    ['ot', 'o.t', 1 + 5 + 1 + 5 - 0.3],
    ['ab', 'a b', 1 + 5 + 1 + 5 - 0.3],
    ['a b', 'a b', 1000],
    ['xyz', 'general', -1],
    ['gz', 'general', -1],
    ['lg', 'general', -1],
  ])('%j in %j scores %d', (query, label, score) => {
    expect(fuzzyScore(query, label)).toBeCloseTo(score, 10);
  });
});

const entry = (id: string, label: string, unread = false, kind: SwitcherEntry['kind'] = 'channel'): SwitcherEntry => ({
  id,
  kind,
  label,
  sub: '',
  unread,
});

describe('rankEntries', () => {
  const entries = [entry('1', 'random'), entry('2', 'general'), entry('3', 'gaming', true), entry('4', 'design', true)];

  it('puts unread entries first for a blank query and keeps the order otherwise', () => {
    expect(rankEntries(entries, '   ').map((e) => e.id)).toEqual(['3', '4', '1', '2']);
  });

  it.each([
    ['#gen', ['2']],
    ['@gen', ['2']],
    ['  #gen  ', ['2']],
    ['##gen', []],
    // gaming 999.5 (+0.5 unread) before general 999.4; design matches at index 4
    ['g', ['3', '2', '4']],
  ])('matches %j', (query, ids) => {
    expect(rankEntries(entries, query).map((e) => e.id)).toEqual(ids);
  });

  it('lets unread outweigh less than half a point of score', () => {
    const close = [entry('a', 'abcx'), entry('b', 'abcxyz', true)];
    // 999.9 against 999.7 + 0.5
    expect(rankEntries(close, 'abc').map((e) => e.id)).toEqual(['b', 'a']);
    const far = [entry('a', 'abc'), entry('b', 'xabc', true)];
    expect(rankEntries(far, 'abc').map((e) => e.id)).toEqual(['a', 'b']);
  });

  it('shows at most 30 rows', () => {
    const many = Array.from({ length: 45 }, (_, i) => entry(String(i), `chan${i}`));
    expect(rankEntries(many, '')).toHaveLength(30);
    expect(rankEntries(many, 'chan')).toHaveLength(30);
  });
});

describe('switcherEntries', () => {
  it('lists channels without categories, then spaces, with kinds and sub texts', () => {
    const list = switcherEntries(
      [
        { id: 'c1', kind: 'category', spaceId: 's1', title: 'Talk', unread: false },
        { id: 'c2', kind: 'text', spaceId: 's1', title: 'general', unread: true },
        { id: 'c3', kind: 'voice', spaceId: 's1', title: 'Lounge', unread: false },
        { id: 'd1', kind: 'dm', title: 'ada', unread: false },
        { id: 'd2', kind: 'group_dm', title: 'ada, bob', unread: false },
      ],
      [{ id: 's1', name: 'Home Lab', unread: true }],
      (id) => (id === 's1' ? 'Home Lab' : ''),
      'Direct messages',
    );
    expect(list.map((e) => [e.id, e.kind, e.sub, e.unread])).toEqual([
      ['c2', 'channel', 'Home Lab', true],
      ['c3', 'voice', 'Home Lab', false],
      ['d1', 'dm', 'Direct messages', false],
      ['d2', 'dm', 'Direct messages', false],
      ['s1', 'space', '', true],
    ]);
  });
});
