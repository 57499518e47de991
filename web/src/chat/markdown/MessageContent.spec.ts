import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';
import MessageContent from './MessageContent.svelte';
import { parseMessage } from './parse';
import { setMessageEnv, browserEnv } from './env';

afterEach(() => {
  cleanup();
  setMessageEnv(browserEnv);
});

function show(text: string, resolveMention?: (id: string) => string | undefined) {
  return render(MessageContent, { props: { nodes: parseMessage(text), resolveMention } });
}

describe('MessageContent', () => {
  it('shows markup from the message text as text', () => {
    const hostile = '<img src=x onerror=alert(1)> <script>alert(2)</script> <b onclick=x>b</b> [x](javascript:alert(3))';
    const { container } = show(hostile);
    const root = container.querySelector('.message-content')!;
    expect(root.querySelectorAll('*')).toHaveLength(0);
    expect(root.textContent).toBe(hostile);
  });

  it('renders only the elements of the node kinds', () => {
    const text = [
      '**b** *i* ~~s~~ ||sp|| `c` <@1> @everyone [l](https://x.example) https://y.example',
      '> quote **<svg onload=x>**',
      '```html',
      '<iframe src="javascript:alert(1)"></iframe>',
      '```',
    ].join('\n');
    const { container } = show(text, () => 'Ann');
    const allowed = new Set(['div', 'strong', 'em', 's', 'button', 'code', 'br', 'blockquote', 'a', 'span', 'pre']);
    const tags = Array.from(container.querySelectorAll('.message-content *')).map((e) => e.localName);
    expect(tags.filter((tag) => !allowed.has(tag))).toEqual([]);
    for (const el of container.querySelectorAll('.message-content *')) {
      const attrs = Array.from(el.attributes).map((a) => a.name);
      expect(attrs.filter((a) => a.startsWith('on') || a === 'style' || a === 'src')).toEqual([]);
    }
    expect(container.querySelector('blockquote strong')!.textContent).toBe('<svg onload=x>');
    expect(container.querySelector('pre code')!.textContent).toBe('<iframe src="javascript:alert(1)"></iframe>');
  });

  it('keeps the text of the message, with breaks and mentions', () => {
    const { container } = show('a **b**\n<@7> and <@8> @everyone', (id) => (id === '7' ? 'Ann' : undefined));
    const root = container.querySelector('.message-content')!;
    expect(root.querySelectorAll('br')).toHaveLength(1);
    expect(Array.from(root.querySelectorAll('.mention')).map((m) => m.textContent)).toEqual(['@Ann', '@…', '@everyone']);
    expect(root.textContent).toBe('a b@Ann and @… @everyone');
  });

  it('draws links with the address as tooltip and without referrer', () => {
    const { container } = show('[docs](https://x.example/a)');
    const a = container.querySelector('a')!;
    expect(a.getAttribute('href')).toBe('https://x.example/a');
    expect(a.title).toBe('https://x.example/a');
    expect(a.rel).toBe('noreferrer noopener');
  });

  it.each([
    ['click', (a: Element) => fireEvent.click(a)],
    ['middle click', (a: Element) => fireEvent(a, new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true }))],
  ])('a %s asks first and opens through the opener', async (_name, press) => {
    const confirm = vi.fn(() => true);
    const openUrl = vi.fn();
    setMessageEnv({ confirm, openUrl, translate: (key, p) => `${key}:${p?.url}` });
    const { container } = show('go https://x.example/a');
    const a = container.querySelector('a')!;
    await press(a);
    await waitFor(() => expect(openUrl).toHaveBeenCalledWith('https://x.example/a'));
    expect(confirm).toHaveBeenCalledWith('chat.openLinkConfirm:https://x.example/a');
  });

  it('cancels the browser navigation of a link', () => {
    setMessageEnv({ confirm: () => false, openUrl: vi.fn() });
    const { container } = show('https://x.example/');
    const a = container.querySelector('a')!;
    for (const event of [
      new MouseEvent('click', { bubbles: true, cancelable: true }),
      new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true }),
    ]) {
      a.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it('hides a spoiler until the first click, which does not follow a link inside', async () => {
    const openUrl = vi.fn();
    setMessageEnv({ confirm: () => true, openUrl });
    const { container } = show('||see https://x.example||');
    const spoiler = container.querySelector('button.spoiler')!;
    expect(spoiler.classList.contains('revealed')).toBe(false);
    await fireEvent.click(container.querySelector('a')!);
    expect(spoiler.classList.contains('revealed')).toBe(true);
    expect(openUrl).not.toHaveBeenCalled();
    await fireEvent.click(container.querySelector('a')!);
    await waitFor(() => expect(openUrl).toHaveBeenCalledOnce());
    await fireEvent.click(spoiler);
    expect(spoiler.classList.contains('revealed')).toBe(true);
  });

  it('shows a mentioned name once it becomes known', () => {
    const names = new SvelteMap<string, string>();
    const { container } = show('hi <@7> **and <@8>**', (id) => names.get(id));
    const mentions = () => Array.from(container.querySelectorAll('.mention')).map((m) => m.textContent);
    expect(mentions()).toEqual(['@…', '@…']);
    names.set('8', 'Bo');
    flushSync();
    expect(mentions()).toEqual(['@…', '@Bo']);
    expect(container.querySelector('strong')!.textContent).toBe('and @Bo');
  });

  it('shows the new text when the message is edited', async () => {
    const { container, rerender } = show('**old** <@1>', () => 'Ann');
    await rerender({ nodes: parseMessage('new *text*') });
    expect(container.querySelector('.message-content')!.innerHTML).toBe('new <em>text</em>');
    await rerender({ nodes: parseMessage('plain again') });
    expect(container.querySelector('.message-content')!.innerHTML).toBe('plain again');
  });
});
