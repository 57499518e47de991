import { describe, expect, it } from 'vitest';
import { fromWireForm, insertMention, mentionCandidates, mentionQuery, rankMentions, toWireForm, type MentionCandidate } from './mentions';

describe('mentionQuery', () => {
  it.each([
    ['@', { start: 0, query: '' }],
    ['hi @an', { start: 3, query: 'an' }],
    ['line\n@Bo', { start: 5, query: 'Bo' }],
    ['tab\t@x', { start: 4, query: 'x' }],
    ['mail me@host', null],
    ['@ann and more', null],
    ['@a@b', null],
    [`@${'a'.repeat(32)}`, { start: 0, query: 'a'.repeat(32) }],
    [`@${'a'.repeat(33)}`, null],
    ['hey @😀😀', { start: 4, query: '😀😀' }],
  ])('%j → %j', (before, found) => {
    expect(mentionQuery(before)).toEqual(found);
  });
});

describe('rankMentions', () => {
  const people: MentionCandidate[] = [
    { id: '1', displayName: 'Annabel Lee', username: 'alee' },
    { id: '2', displayName: 'Bob', username: 'bobby' },
    { id: '3', displayName: 'Dan', username: 'ann_dev' },
    { id: '4', displayName: 'Ann', username: 'a4' },
  ];

  it('scores by the better of display name and user name, best first, and drops non-matches', () => {
    // "ann_dev" is a shorter match than "Annabel Lee", so its user name ranks Dan second.
    expect(rankMentions('ann', people).map((p) => p.id)).toEqual(['4', '3', '1']);
    expect(rankMentions('bby', people).map((p) => p.id)).toEqual(['2']);
    expect(rankMentions('zzz', people)).toEqual([]);
  });

  it('shows everybody in order for an empty query, at most eight', () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ id: String(i), displayName: `User ${i}`, username: `u${i}` }));
    expect(rankMentions('', many).map((p) => p.id)).toEqual(['0', '1', '2', '3', '4', '5', '6', '7']);
  });
});

describe('mentionCandidates', () => {
  it('takes space members (store record first), then known channel members, never me, deleted accounts or twice', () => {
    const users: Record<string, { displayName?: string; username?: string; deleted?: boolean }> = {
      '1': { displayName: 'Me', username: 'me' },
      '2': { displayName: 'Stored Name', username: 'two' },
      '5': { displayName: 'Five', username: 'five' },
      '6': { displayName: 'Gone', username: 'gone', deleted: true },
    };
    const found = mentionCandidates({
      members: [
        { userId: '1', user: { displayName: 'Me' } },
        { userId: '2', user: { displayName: 'Old Copy', username: 'two' } },
        { userId: '3', user: { displayName: 'Three', username: 'three' } },
        { userId: '4', user: { username: 'onlyname' } },
      ],
      memberIds: ['2', '5', '6', '7'],
      meId: '1',
      user: (id) => users[id],
    });
    expect(found.map((c) => [c.id, c.displayName, c.username])).toEqual([
      ['2', 'Stored Name', 'two'],
      ['3', 'Three', 'three'],
      ['4', 'onlyname', 'onlyname'],
      ['5', 'Five', 'five'],
    ]);
  });
});

describe('insertMention', () => {
  it('replaces the at sign and the query before the caret, adds a blank and puts the caret after it', () => {
    expect(insertMention('hi @an, there', 6, { start: 3, query: 'an' }, 'Ann Lee')).toEqual({ text: 'hi @Ann Lee , there', caret: 12 });
  });
});

describe('toWireForm', () => {
  it.each([
    ['longer names first, so a shorter one does not eat their start', 'hi @Ann Lee and @Ann', { Ann: '1', 'Ann Lee': '2' }, 'hi <@2> and <@1>'],
    ['every occurrence', '@Bob @Bob', { Bob: '7' }, '<@7> <@7>'],
    ['a name followed by punctuation', '@Bob, @Bob.', { Bob: '7' }, '<@7>, <@7>.'],
    ['not inside a longer word', '@Annabel and @Ann', { Ann: '1' }, '@Annabel and <@1>'],
    ['a name ending in a sign, followed by a letter', '@Bob!x', { 'Bob!': '7' }, '<@7>x'],
    ['nothing without the at sign', 'Ann said hi', { Ann: '1' }, 'Ann said hi'],
    ['names with pattern characters', '@a.b* @(x)', { 'a.b*': '3', '(x)': '4' }, '<@3> <@4>'],
  ])('replaces %s', (_, text, chosen, wire) => {
    expect(toWireForm(text, new Map(Object.entries(chosen)))).toBe(wire);
  });
});

describe('fromWireForm', () => {
  it('turns known users back into "@" and their name and records them; unknown ids stay', () => {
    const names: Record<string, string> = { '12': 'Ann', '13': 'Bob Ray' };
    const back = fromWireForm('<@12> and <@13>, not <@99> or <@abc>', (id) => names[id]);
    expect(back.text).toBe('@Ann and @Bob Ray, not <@99> or <@abc>');
    expect([...back.mentions]).toEqual([
      ['Ann', '12'],
      ['Bob Ray', '13'],
    ]);
    expect(toWireForm(back.text, back.mentions)).toBe('<@12> and <@13>, not <@99> or <@abc>');
  });
});
