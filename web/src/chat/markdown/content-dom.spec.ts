import { describe, it, expect, vi, afterEach } from 'vitest';
import { flushSync } from 'svelte';
import { render, cleanup } from '@testing-library/svelte';
import MessageContent from './MessageContent.svelte';
import CodeBlock from './CodeBlock.svelte';
import type { Node } from './parse';
import { buildContent } from './content-dom';

// Every mounted code block must be unmounted again: the spies keep both (only code blocks are
// mounted through these; the test library mounts by its own import).
const svelteCalls = vi.hoisted(() => ({ mounted: [] as unknown[], unmounted: [] as unknown[] }));
vi.mock('svelte', async (original) => {
  const svelte = await original<typeof import('svelte')>();
  return {
    ...svelte,
    mount: (...args: Parameters<typeof svelte.mount>) => {
      const component = svelte.mount(...args);
      if (args[0] === CodeBlock) svelteCalls.mounted.push(component);
      return component;
    },
    unmount: (component: Parameters<typeof svelte.unmount>[0]) => {
      if (svelteCalls.mounted.includes(component)) svelteCalls.unmounted.push(component);
      return svelte.unmount(component);
    },
  };
});

afterEach(() => {
  cleanup();
  svelteCalls.mounted.length = 0;
  svelteCalls.unmounted.length = 0;
  document.body.replaceChildren();
});

const text = (v: string): Node => ({ t: 'text', v });

function built(nodes: Node[], resolveMention?: (id: string) => string | undefined) {
  const root = document.body.appendChild(document.createElement('div'));
  const destroy = buildContent(root, nodes, resolveMention);
  return { root, destroy };
}

describe('buildContent', () => {
  it.each<[string, Node[], string]>([
    ['plain text', [text('hi there')], 'hi there'],
    ['a break', [text('a'), { t: 'br' }, text('b')], 'a<br>b'],
    ['bold', [{ t: 'b', c: [text('x')] }], '<strong>x</strong>'],
    ['italic', [{ t: 'i', c: [text('x')] }], '<em>x</em>'],
    ['struck', [{ t: 's', c: [text('x')] }], '<s>x</s>'],
    ['inline code', [{ t: 'code', v: 'a && b' }], '<code class="inline-code">a &amp;&amp; b</code>'],
    ['a quote', [{ t: 'quote', c: [text('q'), { t: 'br' }, text('r')] }], '<blockquote>q<br>r</blockquote>'],
    [
      'a link',
      [{ t: 'link', href: 'https://x.example/a?b=1&c=2', c: [text('docs')] }],
      '<a rel="noreferrer noopener" href="https://x.example/a?b=1&amp;c=2" title="https://x.example/a?b=1&amp;c=2">docs</a>',
    ],
    ['a spoiler', [{ t: 'spoiler', c: [text('secret')] }], '<button type="button" class="spoiler" aria-expanded="false">secret</button>'],
    ['a known mention', [{ t: 'mention', id: '7' }], '<span class="mention" dir="auto">@Ann</span>'],
    ['an unknown mention', [{ t: 'mention', id: '8' }], '<span class="mention" dir="auto">@…</span>'],
    ['everyone', [{ t: 'everyone' }], '<span class="mention">@everyone</span>'],
    [
      'nesting',
      [
        { t: 'quote', c: [{ t: 'b', c: [{ t: 'i', c: [{ t: 's', c: [text('deep')] }] }] }] },
        text(' '),
        { t: 'spoiler', c: [{ t: 'link', href: 'https://y.example/', c: [{ t: 'b', c: [text('l')] }] }, { t: 'mention', id: '7' }] },
      ],
      '<blockquote><strong><em><s>deep</s></em></strong></blockquote> <button type="button" class="spoiler" aria-expanded="false">' +
        '<a rel="noreferrer noopener" href="https://y.example/" title="https://y.example/"><strong>l</strong></a><span class="mention" dir="auto">@Ann</span></button>',
    ],
    ['nothing', [], ''],
  ])('%s', (_name, nodes, html) => {
    const { root } = built(nodes, (id) => (id === '7' ? 'Ann' : undefined));
    expect(root.innerHTML).toBe(html);
  });

  it('puts markup in text, code, names and link labels on the page as text', () => {
    const hostile = '<b>bold</b><img src=x onerror=alert(1)>';
    const { root } = built(
      [
        text(hostile),
        { t: 'code', v: hostile },
        { t: 'mention', id: '1' },
        { t: 'link', href: 'https://x.example/', c: [text(hostile)] },
        { t: 'pre', lang: '', v: hostile },
      ],
      () => hostile,
    );
    flushSync();
    expect(root.querySelector('img, b')).toBeNull();
    expect(root.querySelector('pre code')!.textContent).toBe(hostile);
    expect(root.textContent).toContain(`${hostile}${hostile}@${hostile}${hostile}`);
  });

  it('gives a single run of text one text node', () => {
    const { root } = built([text('only <i>this</i>')]);
    expect(root.childNodes).toHaveLength(1);
    expect(root.firstChild!.nodeType).toBe(document.TEXT_NODE);
  });

  it('replaces what the element held before', () => {
    const { root } = built([{ t: 'b', c: [text('old')] }]);
    buildContent(root, [text('new')]);
    expect(root.innerHTML).toBe('new');
  });

  it('mounts code blocks in place and unmounts each of them when taken down', () => {
    const { root, destroy } = built([text('a'), { t: 'pre', lang: 'js', v: 'let x;' }, text('b'), { t: 'pre', lang: '', v: 'y' }]);
    flushSync();
    expect(Array.from(root.querySelectorAll('pre code')).map((c) => c.textContent)).toEqual(['let x;', 'y']);
    const order = Array.from(root.childNodes)
      .filter((n) => n.nodeType === document.ELEMENT_NODE || n.textContent !== '')
      .map((n) => (n instanceof Element ? n.className.split(' ')[0] : n.textContent));
    expect(order).toEqual(['a', 'code-block', 'b', 'code-block']);
    expect(svelteCalls.mounted).toHaveLength(2);
    destroy();
    expect(svelteCalls.unmounted).toEqual(svelteCalls.mounted);
    expect(root.querySelector('.code-block')).toBeNull();
    destroy();
    expect(svelteCalls.unmounted).toHaveLength(2);
  });
});

describe('MessageContent with code blocks', () => {
  const pre = (v: string): Node => ({ t: 'pre', lang: '', v });

  it('unmounts the old code blocks when the message is edited, and the rest when it goes away', async () => {
    const { container, rerender, unmount } = render(MessageContent, { props: { nodes: [pre('one'), pre('two')] } });
    const first = [...svelteCalls.mounted];
    expect(first).toHaveLength(2);
    await rerender({ nodes: [text('x'), pre('three')] });
    expect(svelteCalls.unmounted).toEqual(first);
    expect(Array.from(container.querySelectorAll('pre code')).map((c) => c.textContent)).toEqual(['three']);
    await rerender({ nodes: [text('plain')] });
    expect(svelteCalls.unmounted).toHaveLength(3);
    await rerender({ nodes: [pre('four')] });
    unmount();
    expect(svelteCalls.mounted).toHaveLength(4);
    expect(svelteCalls.unmounted).toEqual(svelteCalls.mounted);
  });
});
