// @vitest-environment node
// The real engine: a message full of markup, rendered in Chromium, yields only the node kinds' elements,
// runs no script and loads nothing.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { build, type Rollup } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { chromium, type Browser } from 'playwright-core';

const HOSTILE = [
  '<img src=x onerror="window.hacked=1"> <script>window.hacked=2</script> <iframe src="javascript:window.hacked=3"></iframe>',
  '**<svg onload="window.hacked=4">** *<style>*{display:none}</style>* ~~<a href="javascript:window.hacked=5">x</a>~~',
  '||<details open ontoggle="window.hacked=6">|| `<img src=x onerror=window.hacked=7>` <@42> @everyone',
  '[click](javascript:window.hacked=8) [data](data:text/html,<script>parent.hacked=9</script>) [ok](https://ok.example/a)',
  'https://bare.example/path). "><img src=x onerror=window.hacked=10>',
  '> quoted <object data="x"></object> [q](https://q.example)',
  '```html',
  '<img src=x onerror="window.hacked=11"><script>window.hacked=12</script>',
  '```',
  '```svelte',
  '<svelte:head><meta http-equiv="refresh" content="0;url=javascript:window.hacked=13"></svelte:head>',
  '```',
].join('\n');

const ALLOWED = ['a', 'blockquote', 'br', 'button', 'code', 'div', 'em', 'pre', 's', 'span', 'strong'];

let browser: Browser;
let script: string;

beforeAll(async () => {
  const out = (await build({
    configFile: false,
    logLevel: 'silent',
    plugins: [svelte({ emitCss: false })],
    build: {
      write: false,
      minify: false,
      rollupOptions: {
        input: decodeURIComponent(new URL('./fixtures/messagePage.ts', import.meta.url).pathname),
        output: { format: 'iife', inlineDynamicImports: true },
      },
    },
  })) as Rollup.RollupOutput;
  script = out.output.find((chunk): chunk is Rollup.OutputChunk => chunk.type === 'chunk')!.code;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

describe('MessageContent in Chromium', () => {
  it('renders hostile markup as text only', async () => {
    const page = await browser.newPage();
    const requests: string[] = [];
    const dialogs: string[] = [];
    await page.route('**/*', (route) => {
      requests.push(route.request().url());
      return route.abort();
    });
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      return dialog.dismiss();
    });
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.evaluate((text) => ((window as unknown as { messageText: string }).messageText = text), HOSTILE);
    await page.addScriptTag({ content: script });
    await page.waitForFunction(() => document.querySelectorAll('pre code span[class^="hljs-"]').length > 0);

    const report = await page.evaluate(() => {
      const root = document.querySelector('.message-content')!;
      const elements = Array.from(root.querySelectorAll('*'));
      return {
        tags: [...new Set(elements.map((e) => e.localName))].sort(),
        handlers: elements.flatMap((e) => Array.from(e.attributes).filter((a) => a.name.startsWith('on')).map((a) => a.name)),
        hrefs: Array.from(root.querySelectorAll('a')).map((a) => a.getAttribute('href')),
        codes: Array.from(root.querySelectorAll('pre code')).map((c) => c.textContent),
        hacked: (window as unknown as { hacked?: number }).hacked ?? null,
        text: root.textContent,
      };
    });
    expect(report.tags.filter((tag) => !ALLOWED.includes(tag))).toEqual([]);
    expect(report.handlers).toEqual([]);
    expect(report.hrefs).toEqual(['https://ok.example/a', 'https://bare.example/path', 'https://q.example/']);
    expect(report.codes).toEqual([
      '<img src=x onerror="window.hacked=11"><script>window.hacked=12</script>',
      '<svelte:head><meta http-equiv="refresh" content="0;url=javascript:window.hacked=13"></svelte:head>',
    ]);
    expect(report.text).toContain('<img src=x onerror="window.hacked=1">');
    // Give any late handler (image errors, refreshes) a moment to fire before asking.
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => (window as unknown as { hacked?: number }).hacked ?? null)).toBeNull();
    expect(report.hacked).toBeNull();
    expect(dialogs).toEqual([]);
    expect(requests).toEqual([]);
    await page.close();
  }, 60_000);

  it('styles the content it builds', async () => {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.evaluate(() => ((window as unknown as { messageText: string }).messageText = '`c` <@1> ||**hidden**||\n> quoted'));
    await page.addScriptTag({ content: script });
    const style = (selector: string, ...names: string[]) =>
      page.evaluate(
        ([selector, names]) => {
          const css = getComputedStyle(document.querySelector(`.message-content ${selector}`)!);
          return names.map((name) => css.getPropertyValue(name));
        },
        [selector, names] as const,
      );
    expect(await style('.inline-code', 'padding-left', 'font-size')).toEqual(['4px', '12.6px']);
    expect(await style('.mention', 'font-weight', 'padding-left')).toEqual(['500', '2px']);
    expect(await style('blockquote', 'padding-left', 'margin-top')).toEqual(['12px', '2px']);
    expect(await style('.spoiler', 'display', 'border-top-width', 'color', 'cursor')).toEqual(['inline-block', '0px', 'rgba(0, 0, 0, 0)', 'pointer']);
    expect(await style('.spoiler strong', 'color', 'user-select')).toEqual(['rgba(0, 0, 0, 0)', 'none']);
    await page.click('.spoiler');
    expect(await page.getAttribute('.spoiler', 'aria-expanded')).toBe('true');
    expect(await style('.spoiler', 'color', 'cursor')).toEqual(['rgb(0, 0, 0)', 'text']);
    expect(await style('.spoiler strong', 'color')).toEqual(['rgb(0, 0, 0)']);
    await page.close();
  }, 60_000);
});
