import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import CodeBlock from './CodeBlock.svelte';
import { setMessageEnv, browserEnv } from './env';

afterEach(() => {
  cleanup();
  setMessageEnv(browserEnv);
});

const lines = (n: number) => Array.from({ length: n }, (_, k) => `line ${k + 1}`).join('\n');

describe('CodeBlock', () => {
  it('shows plain text at once and highlighted spans later', async () => {
    const code = 'fn main() { println!("<b>hi</b>"); }';
    const { container } = render(CodeBlock, { props: { code, lang: 'Rust' } });
    const el = container.querySelector('pre code')!;
    expect(el.textContent).toBe(code);
    await waitFor(() => expect(el.querySelector('span.hljs-keyword')).not.toBeNull());
    expect(el.textContent).toBe(code);
    expect(el.querySelector('b')).toBeNull();
    expect(container.querySelector('.lang')!.textContent).toBe('rust');
  });

  it('keeps plain text without language and shows no label', async () => {
    const { container } = render(CodeBlock, { props: { code: 'let x = 1;' } });
    await new Promise((r) => setTimeout(r, 20));
    expect(container.querySelector('pre code')!.innerHTML).toBe('let x = 1;');
    expect(container.querySelector('.lang')).toBeNull();
  });

  it('drops a stale answer when the code changes', async () => {
    const { container, rerender } = render(CodeBlock, { props: { code: 'let old = 1;', lang: 'js' } });
    await rerender({ code: 'plain words', lang: '' });
    await new Promise((r) => setTimeout(r, 50));
    expect(container.querySelector('pre code')!.innerHTML).toBe('plain words');
  });

  it('cuts the label to twenty characters', () => {
    const { container } = render(CodeBlock, { props: { code: 'x', lang: ' ' + 'A'.repeat(25) } });
    expect(container.querySelector('.lang')!.textContent).toBe('a'.repeat(20));
  });

  it.each([
    [18, null],
    [19, 'code.showMore 4'],
    [40, 'code.showMore 25'],
  ])('with %i lines the fold button reads %s', async (count, text) => {
    setMessageEnv({ tPlural: (base, n) => `${base} ${n}` });
    const { container } = render(CodeBlock, { props: { code: lines(count) } });
    const fold = container.querySelector<HTMLButtonElement>('button.fold');
    expect(fold?.textContent ?? null).toBe(text);
    expect(container.querySelector('pre')!.classList.contains('folded')).toBe(text !== null);
    if (!fold) return;
    await fireEvent.click(fold);
    expect(fold.textContent).toBe('code.showLess');
    expect(container.querySelector('pre')!.classList.contains('folded')).toBe(false);
  });

  it('folded, holds only the lines that can show, coloured too; unfolded, the whole code', async () => {
    const code = Array.from({ length: 5000 }, (_, k) => `let v${k} = ${k};`).join('\n');
    const { container } = render(CodeBlock, { props: { code, lang: 'js' } });
    const el = container.querySelector('pre code')!;
    const head = code.split('\n').slice(0, 20).join('\n');
    expect(el.textContent).toBe(head);
    await waitFor(() => expect(el.querySelector('span.hljs-keyword')).not.toBeNull());
    expect(el.textContent).toBe(head);
    await fireEvent.click(container.querySelector<HTMLButtonElement>('button.fold')!);
    expect(el.textContent).toBe(code);
    await waitFor(() => expect(el.querySelectorAll('span.hljs-keyword')).toHaveLength(5000));
    expect(el.textContent).toBe(code);
  });

  it.each([
    ['success', () => Promise.resolve(), ['toast.copied', 'success']],
    ['failure', () => Promise.reject(new Error('denied')), ['toast.error', 'error']],
  ] as const)('copy reports %s', async (_name, copyText, notice) => {
    const copied = vi.fn(copyText);
    const shown = vi.fn();
    setMessageEnv({ copyText: copied, notice: shown });
    const { container } = render(CodeBlock, { props: { code: 'a\nb', lang: 'sh' } });
    const button = container.querySelector<HTMLButtonElement>('button.copy')!;
    expect(button.textContent).toBe('code.copy');
    await fireEvent.click(button);
    await waitFor(() => expect(shown).toHaveBeenCalledWith(...notice));
    expect(copied).toHaveBeenCalledWith('a\nb');
  });
});
