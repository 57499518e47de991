import { describe, it, expect } from 'vitest';
import { parseMessage, parseInline, plainText, safeUrl, stripBidi, type Node } from './parse';

const t = (v: string): Node => ({ t: 'text', v });
const br: Node = { t: 'br' };
const b = (...c: Node[]): Node => ({ t: 'b', c });
const i = (...c: Node[]): Node => ({ t: 'i', c });
const s = (...c: Node[]): Node => ({ t: 's', c });
const sp = (...c: Node[]): Node => ({ t: 'spoiler', c });
const code = (v: string): Node => ({ t: 'code', v });
const pre = (lang: string, v: string): Node => ({ t: 'pre', lang, v });
const quote = (...c: Node[]): Node => ({ t: 'quote', c });
const link = (href: string, ...c: Node[]): Node => ({ t: 'link', href, c });
const mention = (id: string): Node => ({ t: 'mention', id });
const everyone: Node = { t: 'everyone' };

describe('inline emphasis', () => {
  it.each<[string, string, Node[]]>([
    ['bold', '**bold**', [b(t('bold'))]],
    ['bold ends at the first later pair', '**bold *and italic***', [b(t('bold *and italic')), t('*')]],
    ['strike, both spoilers', '~~a~~ ||b|| \u2016c\u2016', [s(t('a')), t(' '), sp(t('b')), t(' '), sp(t('c'))]],
    ['italic with asterisk and underscore', '*a* _b_', [i(t('a')), t(' '), i(t('b'))]],
    ['nesting', '**a ~~b *c*~~**', [b(t('a '), s(t('b '), i(t('c'))))]],
    ['underscores inside a word stay literal', 'a_b_c', [t('a_b_c')]],
    ['an underscore closing before a word char is no match', '_a_b', [t('_a_b')]],
    ['underscore italic at the start', '_word_ rest', [i(t('word')), t(' rest')]],
    ['empty pair is no match and the next marker is tried', '**** x', [t('**** x')]],
    ['an unmatched marker stays literal', '**not closed', [t('**not closed')]],
    ['a later marker after an unmatched one still works', '~~ open *yes*', [t('~~ open '), i(t('yes'))]],
    ['an opener pairs with the next occurrence', '** open *yes*', [t('*'), i(t(' open ')), t('yes*')]],
    ['escapes', '\\*no\\* \\` \\\\ \\q \\\u2016', [t('*no* ` \\ \\q \u2016')]],
  ])('%s', (_name, input, expected) => {
    expect(parseMessage(input)).toEqual(expected);
  });

  it('recognises formatting down to depth six and no further', () => {
    // Label, bold, strike, two spoilers and an asterisk italic fill six levels; the underscores sit at depth six.
    const text = '[**~~||\u2016*_x_*\u2016||~~**](https://a.example/)';
    expect(parseMessage(text)).toEqual([
      link('https://a.example/', b(s(sp(sp(i(t('_x_'))))))),
    ]);
    expect(parseInline('*x*', 6, new Set())).toEqual([t('*x*')]);
    // The label is not recognised at depth six; the bare address inside it still is.
    expect(parseInline('[x](https://a.example)', 6, new Set())).toEqual([
      t('[x]('),
      link('https://a.example/', t('https://a.example')),
      t(')'),
    ]);
    expect(parseInline('*x*', 5, new Set())).toEqual([i(t('x'))]);
  });

  it('checks a run of brackets in front of one refused address once and keeps them literal', () => {
    const text = '['.repeat(30000) + '](javascript:alert(1))';
    expect(parseMessage(text)).toEqual([t(text)]);
  });
});

describe('inline code, mentions and @everyone', () => {
  it.each<[string, string, Node[]]>([
    ['inline code keeps markup literal', 'a `**b** <i>` c', [t('a '), code('**b** <i>'), t(' c')]],
    ['a lone backquote stays literal', 'a ` b', [t('a ` b')]],
    ['an empty pair stays literal and a later pair still codes', '`` then `x`', [t('`` then '), code('x')]],
    ['mention', 'hi <@123>!', [t('hi '), mention('123'), t('!')]],
    ['mention ids are 1 to 20 digits', '<@> <@123456789012345678901> <@12a>', [t('<@> <@123456789012345678901> <@12a>')]],
    ['longest mention id', '<@12345678901234567890>', [mention('12345678901234567890')]],
    ['@everyone at the start and after white space', '@everyone\t@everyone!', [everyone, t('\t'), everyone, t('!')]],
    ['@everyone inside a word stays literal', 'mail@everyone', [t('mail@everyone')]],
    ['@everyone inside bold', '**@everyone**', [b(everyone)]],
  ])('%s', (_name, input, expected) => {
    expect(parseMessage(input)).toEqual(expected);
  });
});

describe('links', () => {
  it.each<[string, string, Node[]]>([
    ['labelled link', '[the *docs*](https://x.example/a?b=1)', [link('https://x.example/a?b=1', t('the '), i(t('docs')))]],
    ['labelled link is normalised', '[x](HTTP://X.Example)', [link('http://x.example/', t('x'))]],
    ['javascript address stays literal', '[x](javascript:alert(1))', [t('[x](javascript:alert(1))')]],
    ['data address stays literal', '[x](data:text/html,<script>)', [t('[x](data:text/html,<script>)')]],
    ['user name in the address stays literal', '[x](https://u:p@x.example/)', [t('[x](https://u:p@x.example/)')]],
    ['bare link with user name is no link', 'https://user@x.example/', [t('https://user@x.example/')]],
    ['a relative address stays literal', '[x](/etc/passwd)', [t('[x](/etc/passwd)')]],
    ['bracket without address', '[x] and [y](', [t('[x] and [y](')]],
    ['bare link', 'see https://x.example/p now', [t('see '), link('https://x.example/p', t('https://x.example/p')), t(' now')]],
    [
      'trailing parenthesis and full stop are dropped',
      '(see https://x.example/a).',
      [t('(see '), link('https://x.example/a', t('https://x.example/a')), t(').')],
    ],
    [
      'every trailing punctuation mark is dropped',
      'http://x.example/a.,;:!?)',
      [link('http://x.example/a', t('http://x.example/a')), t('.,;:!?)')],
    ],
    ['a bare link stops at quotes and angle brackets', 'https://x.example/a"b', [link('https://x.example/a', t('https://x.example/a')), t('"b')]],
    ['a bare link needs a start of word', 'xhttps://x.example /https://x.example', [t('xhttps://x.example /https://x.example')]],
    ['only the scheme is no link', 'https:// x', [t('https:// x')]],
    ['javascript is never bare', 'javascript:alert(1)', [t('javascript:alert(1)')]],
    ['bare link inside bold', '**https://x.example**', [b(link('https://x.example/', t('https://x.example')))]],
  ])('%s', (_name, input, expected) => {
    expect(parseMessage(input)).toEqual(expected);
  });

  it('looks at no more than 2048 characters for a bare link', () => {
    const long = 'https://x.example/' + 'a'.repeat(3000);
    const [first, rest] = parseMessage(long);
    expect(first).toEqual(link(long.slice(0, 2048), t(long.slice(0, 2048))));
    expect(rest).toEqual(t('a'.repeat(long.length - 2048)));
  });

  it.each<[string, string | undefined]>([
    ['https://x.example', 'https://x.example/'],
    ['http://127.0.0.1:8080/a b', 'http://127.0.0.1:8080/a%20b'],
    ['ftp://x.example', undefined],
    ['file:///etc/passwd', undefined],
    ['JavaScript:alert(1)', undefined],
    ['https://:pw@x.example', undefined],
    ['x.example', undefined],
    ['', undefined],
  ])('safeUrl(%j)', (input, expected) => {
    expect(safeUrl(input)).toBe(expected);
  });
});

describe('blocks', () => {
  it.each<[string, string, Node[]]>([
    ['lines of a paragraph are joined by breaks', 'a\r\nb\rc\n\nd', [t('a'), br, t('b'), br, t('c'), br, br, t('d')]],
    ['fenced code with language', 'before\n```ts \nlet a = 1;\n> no quote\n```\nafter', [t('before'), pre('ts', 'let a = 1;\n> no quote'), t('after')]],
    ['closing line text becomes the last line', '```\na\nb```', [pre('', 'a\nb')]],
    ['closing line with trailing white space', '```py\nx\n```  ', [pre('py', 'x')]],
    ['unclosed fence is ordinary text', '```js\nx = `y`', [t('```js'), br, t('x = '), code('y')]],
    ['a language longer than 20 characters is no fence', '```' + 'a'.repeat(21) + '\nx\n```', [t('```' + 'a'.repeat(21)), br, t('x'), br, t('```')]],
    ['single-line block', '```js code```', [pre('', 'js code')]],
    ['six backquotes are text', '``````', [t('``````')]],
    ['markup in code stays literal', '```html\n<img src=x onerror=alert(1)>\n```', [pre('html', '<img src=x onerror=alert(1)>')]],
    ['quote lines are merged', '> a\n>b\n>  c\nd', [quote(t('a'), br, t('b'), br, t(' c')), t('d')]],
    ['a fence inside a quote is quote text', '> ```\n> x\n> ```', [quote(t('```'), br, t('x'), br, t('```'))]],
    ['quotes do not nest', '>> a', [quote(t('> a'))]],
    ['a quote ends the paragraph', 'a\n> b', [t('a'), quote(t('b'))]],
  ])('%s', (_name, input, expected) => {
    expect(parseMessage(input)).toEqual(expected);
  });

  it('handles many unclosed fences without searching again', () => {
    const text = Array.from({ length: 20000 }, () => '```js').join('\n');
    const out = parseMessage(text);
    expect(out.filter((n) => n.t === 'br')).toHaveLength(19999);
  });

  it('removes bidirectional controls from every text', () => {
    const controls = '\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C';
    expect(stripBidi(`a${controls}b`)).toBe('ab');
    expect(parseMessage('evil\u202Etxt.exe `\u2067x`')).toEqual([t('eviltxt.exe '), code('x')]);
  });

  it('always gives a tree', () => {
    expect(parseMessage('')).toEqual([]);
    expect(parseMessage('<script>alert(1)</script>')).toEqual([t('<script>alert(1)</script>')]);
  });
});

describe('plainText', () => {
  it('flattens nodes with mentions resolved and spoilers hidden', () => {
    const nodes = parseMessage('**hi** <@7> @everyone ||secret||\n`c`\n```\nx\n```\n> [l](https://x.example)');
    expect(plainText(nodes, (id) => (id === '7' ? 'Ann' : undefined))).toBe('hi @Ann @everyone ▒▒▒ cxl');
    expect(plainText(nodes)).toBe('hi @… @everyone ▒▒▒ cxl');
  });
});
