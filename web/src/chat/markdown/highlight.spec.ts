import { describe, it, expect } from 'vitest';
import { fragmentFromHighlight, highlight, isRegistered, MAX_HIGHLIGHT } from './highlight';

function html(fragment: DocumentFragment | undefined): string {
  const div = document.createElement('div');
  if (fragment) div.append(fragment);
  return div.innerHTML;
}

describe('fragmentFromHighlight', () => {
  it.each([
    ['keeps spans with plain class names and their text', '<span class="hljs-keyword">let</span> x', '<span class="hljs-keyword">let</span> x'],
    ['drops attributes other than class', '<span class="a" onclick="x()" style="color:red" id="i">t</span>', '<span class="a">t</span>'],
    ['drops unsafe class names', '<span class="ok bad! this-one-is-far-too-long-to-be-a-real-class-name">t</span>', '<span class="ok">t</span>'],
    ['nests spans', '<span class="a"><span class="b">x</span>y</span>', '<span class="a"><span class="b">x</span>y</span>'],
    ['other elements become their text', '<b>bold</b><a href="javascript:x">l</a>', 'bold' + 'l'],
    ['an image with a handler becomes nothing', '<img src=x onerror="window.hacked=1">', ''],
    ['a script becomes text', '<script>window.hacked=1</script>', 'window.hacked=1'],
    ['escaped text stays escaped', '&lt;script&gt;', '&lt;script&gt;'],
    ['an svg element is no span', '<svg><g class="a">x</g></svg>', 'x'],
  ])('%s', (_name, input, expected) => {
    expect(html(fragmentFromHighlight(input))).toBe(expected);
    expect((window as unknown as { hacked?: number }).hacked).toBeUndefined();
  });
});

describe('highlight', () => {
  it('registers the twenty grammars and the extra aliases', () => {
    const names = [
      'bash', 'cpp', 'csharp', 'css', 'diff', 'dockerfile', 'go', 'ini', 'java', 'javascript', 'json', 'markdown',
      'powershell', 'python', 'rust', 'shell', 'sql', 'typescript', 'xml', 'yaml',
    ];
    const aliases = ['svelte', 'vue', 'jsonc', 'json5', 'env', 'conf', 'cfg', 'cmd', 'bat', 'js', 'ts', 'html', 'sh', 'py', 'rs'];
    expect([...names, ...aliases].filter((n) => !isRegistered(n))).toEqual([]);
    expect(isRegistered('cobol')).toBe(false);
  });

  it('gives spans whose text is exactly the code', () => {
    const code = 'const a = "<img src=x onerror=alert(1)>"; // & done';
    const fragment = highlight(code, '  TypeScript ');
    expect(fragment).toBeDefined();
    expect(fragment!.textContent).toBe(code);
    const div = document.createElement('div');
    div.append(fragment!);
    expect(div.querySelector('span.hljs-string')!.textContent).toBe('"<img src=x onerror=alert(1)>"');
    expect(div.querySelectorAll('img')).toHaveLength(0);
    expect(Array.from(div.querySelectorAll('*')).every((e) => e.localName === 'span')).toBe(true);
  });

  it('highlights markup code as text, never as elements', () => {
    const code = '<svelte:head><script>alert(1)</script></svelte:head>';
    const div = document.createElement('div');
    div.append(highlight(code, 'svelte')!);
    expect(div.textContent).toBe(code);
    expect(div.querySelectorAll('script')).toHaveLength(0);
  });

  it.each([
    ['an empty language', 'x = 1', ' '],
    ['an unknown language', 'x = 1', 'cobol'],
    ['code beyond the limit', 'a'.repeat(MAX_HIGHLIGHT + 1), 'bash'],
    ['a text the copy would change', 'a\r\nb', 'bash'],
    ['a NUL character', 'a\u0000b', 'bash'],
  ])('gives nothing for %s', (_name, code, lang) => {
    expect(highlight(code, lang)).toBeUndefined();
  });

  it('still highlights code at the limit', () => {
    const code = '+x\n' + 'z'.repeat(MAX_HIGHLIGHT - 3);
    expect(highlight(code, 'diff')?.textContent).toBe(code);
  });
});
