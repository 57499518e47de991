import { afterEach, describe, expect, it, vi } from 'vitest';
import { colour, pieces, PIECE } from './colour';
import { isRegistered } from './grammars';
import { buildColoured, colourCode, TIME_LIMIT_MS, useColourWorker } from './highlight';
import type { ColourRequest } from './highlight.worker';
import { inPageColourWorker } from './fixtures/in-page-colour';
import { MAX_HIGHLIGHT, runsFromHtml, sliceOf, textOf, type Run } from './runs';

async function html(runs: Run[] | null): Promise<string> {
  const div = document.createElement('div');
  const fragment = runs && (await buildColoured(runs, () => true));
  if (fragment) div.append(fragment);
  return div.innerHTML;
}

describe('reading the highlighter\'s HTML', () => {
  it.each([
    ['keeps spans with plain class names and their text', '<span class="hljs-keyword">let</span> x', '<span class="hljs-keyword">let</span> x'],
    ['drops attributes other than class', '<span class="a" onclick="x()" style="color:red" id="i">t</span>', '<span class="a">t</span>'],
    ['drops unsafe class names', '<span class="ok bad! this-one-is-far-too-long-to-be-a-real-class-name">t</span>', '<span class="ok">t</span>'],
    ['nests spans', '<span class="a"><span class="b">x</span>y</span>', '<span class="a"><span class="b">x</span>y</span>'],
    ['other elements become their text', '<b>bold</b><a href="javascript:x">l</a>', 'bold' + 'l'],
    ['an image with a handler becomes nothing', '<img src=x onerror="window.hacked=1">', ''],
    ['a script becomes text', '<script>window.hacked=1</script>', 'window.hacked=1'],
    ['escaped text stays escaped', '&lt;script&gt; &amp; &quot;&#x27;', '&lt;script&gt; &amp; "\''],
    ['an svg element is no span', '<svg><g class="a">x</g></svg>', 'x'],
    ['a stray closing tag closes nothing', '</span>a<span class="b">c', 'a<span class="b">c</span>'],
  ])('%s', async (_name, input, expected) => {
    expect(await html(runsFromHtml(input))).toBe(expected);
    expect((window as unknown as { hacked?: number }).hacked).toBeUndefined();
  });
});

describe('sliceOf', () => {
  const runs: Run[] = ['let ', { cls: 'hljs-title', runs: ['a', { cls: 'x', runs: ['bc'] }] }, ' = 1;\n', { cls: 'hljs-number', runs: ['42'] }];
  it.each([
    [0, 3, ['let']],
    [2, 6, ['t ', { cls: 'hljs-title', runs: ['a', { cls: 'x', runs: ['b'] }] }]],
    [6, 13, [{ cls: 'hljs-title', runs: [{ cls: 'x', runs: ['c'] }] }, ' = 1;\n']],
    [13, 99, [{ cls: 'hljs-number', runs: ['42'] }]],
    [5, 5, []],
  ] as const)('characters %i to %i keep their spans and their text', (start, end, expected) => {
    expect(sliceOf(runs, start, end)).toEqual(expected);
    expect(textOf(sliceOf(runs, start, end))).toBe(textOf(runs).slice(start, end));
  });
});

describe('colour', () => {
  it('registers the twenty grammars and the extra aliases', () => {
    const names = [
      'bash', 'cpp', 'csharp', 'css', 'diff', 'dockerfile', 'go', 'ini', 'java', 'javascript', 'json', 'markdown',
      'powershell', 'python', 'rust', 'shell', 'sql', 'typescript', 'xml', 'yaml',
    ];
    const aliases = ['svelte', 'vue', 'jsonc', 'json5', 'env', 'conf', 'cfg', 'cmd', 'bat', 'js', 'ts', 'html', 'sh', 'py', 'rs'];
    expect([...names, ...aliases].filter((n) => !isRegistered(n))).toEqual([]);
    expect(isRegistered('cobol')).toBe(false);
  });

  it('gives spans whose text is exactly the code', async () => {
    const code = 'const a = "<img src=x onerror=alert(1)>"; // & done';
    const runs = colour(code, '  TypeScript ');
    expect(runs).not.toBeNull();
    const div = document.createElement('div');
    div.innerHTML = await html(runs);
    expect(div.textContent).toBe(code);
    expect(div.querySelector('span.hljs-string')!.textContent).toBe('"<img src=x onerror=alert(1)>"');
    expect(Array.from(div.querySelectorAll('*')).every((e) => e.localName === 'span')).toBe(true);
  });

  it.each([
    ['an empty language', 'x = 1', ' '],
    ['an unknown language', 'x = 1', 'cobol'],
    ['code beyond the limit', 'a'.repeat(MAX_HIGHLIGHT + 1), 'bash'],
  ])('gives nothing for %s', (_name, code, lang) => {
    expect(colour(code, lang)).toBeNull();
  });

  it.each([['a carriage return', 'a\r\nb'], ['a NUL character', 'a\u0000b']])('keeps %s exactly', (_name, code) => {
    expect(textOf(colour(code, 'bash')!)).toBe(code);
  });

  it('colours code at the limit, in pieces, and the pieces join to the code', () => {
    const code = ('+added line\n-removed line\n\n' + 'x'.repeat(3000) + '\n').repeat(40).slice(0, MAX_HIGHLIGHT);
    const runs = colour(code, 'diff')!;
    expect(textOf(runs)).toBe(code);
    expect(runs.filter((run) => typeof run !== 'string' && run.cls === 'hljs-addition').length).toBeGreaterThan(30);
  });

  it('cuts pieces at a blank line, else a line end, else anywhere but inside a surrogate pair', () => {
    const blank = 'a'.repeat(7000) + '\n\n' + 'b'.repeat(7000);
    expect(pieces(blank).map((p) => p.length)).toEqual([7001, 7001]);
    const lines = ('c'.repeat(99) + '\n').repeat(150);
    expect(pieces(lines).every((p) => p.length <= PIECE && p.endsWith('\n'))).toBe(true);
    const emoji = '😀'.repeat(8000);
    const cut = pieces(emoji);
    expect(cut.join('')).toBe(emoji);
    expect(cut.every((p) => p.length % 2 === 0)).toBe(true);
  });
});

describe('colourCode', () => {
  interface Fake {
    posted: ColourRequest[];
    terminated: number;
    answer(runs: Run[] | null): void;
  }
  function fakeWorkers(): Fake {
    const fake: Fake = { posted: [], terminated: 0, answer: () => {} };
    useColourWorker(() => {
      const worker = {
        onmessage: null as ((event: MessageEvent) => void) | null,
        onerror: null,
        postMessage(request: ColourRequest) {
          fake.posted.push(request);
          fake.answer = (runs) => worker.onmessage?.({ data: { id: request.id, runs } } as MessageEvent);
        },
        terminate: () => void fake.terminated++,
      };
      return worker as unknown as Worker;
    });
    return fake;
  }
  afterEach(() => {
    vi.useRealTimers();
    useColourWorker(inPageColourWorker);
  });

  it('colours each text once: a block mounted again gets the kept answer without the worker', async () => {
    const fake = fakeWorkers();
    const first = colourCode('let a = 1;', 'js');
    const same = colourCode('let a = 1;', ' JS ');
    fake.answer(['let a = 1;']);
    expect(await first.result).toEqual(['let a = 1;']);
    expect(await same.result).toEqual(['let a = 1;']);
    expect(await colourCode('let a = 1;', 'js').result).toEqual(['let a = 1;']);
    expect(fake.posted).toHaveLength(1);
  });

  it('ends a worker that takes too long; the text stays plain and is not tried again', async () => {
    vi.useFakeTimers();
    const fake = fakeWorkers();
    const slow = colourCode('x'.repeat(50), 'cpp');
    const next = colourCode('int y;', 'cpp');
    expect(fake.posted.map((r) => r.code)).toEqual(['x'.repeat(50)]);
    vi.advanceTimersByTime(TIME_LIMIT_MS);
    expect(await slow.result).toBeNull();
    expect(fake.terminated).toBe(1);
    expect(fake.posted.map((r) => r.code)).toEqual(['x'.repeat(50), 'int y;']);
    fake.answer(['int y;']);
    expect(await next.result).toEqual(['int y;']);
    expect(await colourCode('x'.repeat(50), 'cpp').result).toBeNull();
    expect(fake.posted).toHaveLength(2);
  });

  it('takes the newest text first and drops one that nobody waits for', async () => {
    const fake = fakeWorkers();
    colourCode('a', 'js');
    const gone = colourCode('b', 'js');
    colourCode('c', 'js');
    gone.cancel();
    expect(await gone.result).toBeNull();
    fake.answer(null);
    fake.answer(null);
    expect(fake.posted.map((r) => r.code)).toEqual(['a', 'c']);
  });

  it('sends nothing without a language or beyond the limit', async () => {
    const fake = fakeWorkers();
    expect(await colourCode('x', ' ').result).toBeNull();
    expect(await colourCode('a'.repeat(MAX_HIGHLIGHT + 1), 'js').result).toBeNull();
    expect(fake.posted).toEqual([]);
  });
});

describe('buildColoured', () => {
  it('gives the page its thread back between slices and stops when the block moves on', async () => {
    const runs: Run[] = Array.from({ length: 40000 }, (_, k) => ({ cls: 'hljs-number', runs: [String(k)] }));
    let current = true;
    const built = buildColoured(runs, () => current);
    let yielded = false;
    await new Promise((resolve) => setTimeout(resolve, 0)).then(() => (yielded = true));
    current = false;
    expect(await built).toBeNull();
    expect(yielded).toBe(true);
  });
});
