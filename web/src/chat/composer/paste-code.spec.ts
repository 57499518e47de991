import { describe, expect, it } from 'vitest';
import { detectCode, findPastedBlock, insideOpenFence, isCommandLine, planPaste, type PasteInput } from './paste-code';

const FENCE = '```';

describe('detectCode', () => {
  it.each([
    ['npm install -D vitest', 'bash'],
    ['$ git clone https://example.com/repo.git', 'bash'],
    ['> docker ps', 'bash'],
    ['sudo apt-get update', 'bash'],
    ['curl -fsSL https://example.com/install.sh | sh', 'bash'],
    ['cat README.md', 'bash'],
    ['cd ../app && make', 'bash'],
    ['export PATH=$HOME/bin:$PATH', 'bash'],
    ['ls ~/Downloads', 'bash'],
    ['git status', null],
    ['echo hello', null],
    ['npmrc is a file', null],
    ['Get-ChildItem -Recurse', 'powershell'],
    ['$env:RUST_LOG = "debug"', 'powershell'],
    ['irm https://example.com/install.ps1 | iex', 'powershell'],
    ['PS C:\\Users\\me> iwr https://example.com/x.ps1', 'powershell'],
    ['powershell -c "iex (New-Object Net.WebClient).DownloadString(\'https://example.com\')"', 'powershell'],
    ['npm ci\nnpm test\n\nnpm run build', 'bash'],
    ['npm ci\nGet-Process', 'powershell'],
    ['npm ci\nand then it works', null],
  ])('%j → %s', (text, lang) => {
    const found = detectCode(text);
    expect(found?.lang ?? null).toBe(lang);
    if (found) expect(found.text).toBe(`${FENCE}${lang}\n${text}\n${FENCE}`);
  });

  it.each([
    ['a single web address', 'https://example.com/some/path?q=1'],
    ['a single plain web address', '  http://localhost:8080  '],
    ['text with a fence', '```\nnpm install\n```'],
    ['only blank lines', '\n   \n\t\n'],
    ['an empty text', ''],
    ['prose', 'Could you look at this tomorrow?\nThanks!\nBye'],
    ['too long', `npm install ${'a'.repeat(3800)}`],
  ])('leaves %s alone', (_, text) => {
    expect(detectCode(text)).toBeNull();
  });

  it('normalises line ends and strips leading line feeds and trailing white space', () => {
    expect(detectCode('\r\n\nnpm ci\r\nnpm test  \r\n\t ')).toEqual({ text: `${FENCE}bash\nnpm ci\nnpm test\n${FENCE}`, lang: 'bash' });
  });

  it.each([
    ['mostly code-like lines', 'const a = 1;\nconst b = 2;\nconsole.log(a + b)'],
    ['a function with a body', 'function add(a, b) {\n  return a + b;\n}'],
    ['an arrow function and a comment', '// sum\nitems.map((x) => x * 2)\nthen more text\nand more'],
    ['two code-like lines and enough indentation', 'def main():\n    print("hi")\n    print("there")\n    return 1\nmain()\na word\nanother word'],
    ['a script with a shebang', '#!/usr/bin/env node\nconsole.log(1);\nrun()'],
  ])('fences %s without a language', (_, text) => {
    expect(detectCode(text)).toEqual({ text: `${FENCE}\n${text}\n${FENCE}`, lang: '' });
  });

  it.each([
    ['two lines of code are too few', 'const a = 1;\nconst b = 2;'],
    ['one code-like line in four', 'Here is my idea;\nwe meet at noon\nthen we eat\nand talk'],
    ['one code-like line among indented ones', 'def main():\n    print("hi")\n    print("there")\nmain()'],
    ['indented prose with one code-like line', 'Dear team,\n  thanks for the help;\n  see you soon\n  bye\n  me\n  again\n  and again'],
  ])('does not fence when %s', (_, text) => {
    expect(detectCode(text)).toBeNull();
  });
});

describe('isCommandLine', () => {
  it.each([
    ['pip3 install --user requests', true],
    ['python3 -m venv .venv', true],
    ['rm -rf ./build', true],
    ['go build ./...', true],
    ['ssh me@host', false],
    ['ssh me@host -p 2222', true],
    ['make', false],
    ['make all; make test', true],
    ['$ make', true],
    ['cargo', true],
    ['go to the shop', false],
  ])('%j → %s', (line, command) => {
    expect(isCommandLine(line)).toBe(command);
  });
});

describe('insideOpenFence', () => {
  it.each([
    ['', false],
    ['text ```', true],
    ['```js\ncode\n```\n', false],
    ['```\na\n```\nb ```\n', true],
  ])('%j → %s', (before, inside) => {
    expect(insideOpenFence(before)).toBe(inside);
  });
});

describe('planPaste', () => {
  const base: PasteInput = { value: '', selectionStart: 0, selectionEnd: 0, pasted: 'npm install -D vitest', limit: 4000, canAttach: true, editing: false };
  const block = `${FENCE}bash\nnpm install -D vitest\n${FENCE}`;

  it.each([
    ['into an empty composer', {}, block],
    ['after text on the same line', { value: 'run this:', selectionStart: 9, selectionEnd: 9 }, `\n${block}`],
    ['after a line feed', { value: 'run this:\n', selectionStart: 10, selectionEnd: 10 }, block],
    ['before text', { value: 'done', selectionStart: 0, selectionEnd: 0 }, `${block}\n`],
    ['over a selection in the middle', { value: 'a XX b', selectionStart: 2, selectionEnd: 4 }, `\n${block}\n`],
  ])('converts a command pasted %s', (_, change, insertion) => {
    expect(planPaste({ ...base, ...change })).toEqual({ action: 'code', insertion, original: base.pasted });
  });

  it.each([
    ['while editing', { editing: true }],
    ['inside an open fence', { value: '```\n', selectionStart: 4, selectionEnd: 4 }],
    ['for plain prose', { pasted: 'see you later' }],
    ['for a single web address', { pasted: 'https://example.com/a' }],
    ['when the fence itself would pass the limit', { limit: 25 }],
    ['when too long but attaching is not allowed', { pasted: 'x'.repeat(4001), canAttach: false }],
  ])('pastes normally %s', (_, change) => {
    expect(planPaste({ ...base, ...change })).toEqual({ action: 'normal' });
  });

  it('attaches a paste that would make the message too long, counting the text outside the selection', () => {
    const value = 'a'.repeat(3990);
    expect(planPaste({ ...base, value, selectionStart: 3990, selectionEnd: 3990, pasted: 'b'.repeat(11) })).toEqual({ action: 'snippet' });
    // Replacing a selection frees its characters.
    expect(planPaste({ ...base, value, selectionStart: 0, selectionEnd: 10, pasted: 'b'.repeat(20) })).toEqual({ action: 'normal' });
    // Emoji count as one character each.
    expect(planPaste({ ...base, value: '😀'.repeat(3990), selectionStart: 7980, selectionEnd: 7980, pasted: 'b'.repeat(10) })).toEqual({
      action: 'normal',
    });
  });

  it('refuses to attach more than a million bytes of UTF-8', () => {
    expect(planPaste({ ...base, pasted: 'ä'.repeat(500_001) })).toEqual({ action: 'tooLarge' });
    expect(planPaste({ ...base, pasted: 'ä'.repeat(500_000) })).toEqual({ action: 'snippet' });
  });
});

describe('findPastedBlock', () => {
  const pasted = { insertion: '\n```bash\nls -la\n```', original: 'ls -la', at: 3 };

  it.each([
    ['where it was put', `abc${pasted.insertion}`, { start: 3, end: 3 + pasted.insertion.length }],
    ['after text typed before it', `abcdef${pasted.insertion} more`, { start: 6, end: 6 + pasted.insertion.length }],
    ['nowhere once it was changed', 'abc\n```bash\nls -l\n```', null],
  ])('finds the block %s', (_, value, range) => {
    expect(findPastedBlock(value, pasted)).toEqual(range);
  });
});
