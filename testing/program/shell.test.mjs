// The real program under Xvfb: the embedded page, its policy, the page interface and the shell's
// refusals, checked from inside the page over the DevTools protocol.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connectPage, PAGE_ORIGIN, startProgram } from './lib/program.mjs';

const artifacts = process.env.QM_ARTIFACTS ?? join(process.cwd(), 'test-artifacts');

describe('quillmarch window shell', () => {
  let program;
  let page;

  before(async () => {
    program = await startProgram();
    try {
      page = await connectPage(program.port);
    } catch (error) {
      console.error(program.output());
      throw error;
    }
    await page.send('Runtime.enable');
  });

  after(async () => {
    page?.close();
    await program?.stop();
  });

  test('the page shows the version it got from app_info', async () => {
    const info = await page.evaluate(`qmShell.invoke('app_info', {})`);
    assert.deepEqual(Object.keys(info), ['profile', 'version', 'startMinimized', 'dev', 'computerName', 'startedAt', 'updater']);
    assert.equal(info.version, '0.1.17');
    assert.equal(info.profile, 'default');
    assert.equal(info.dev, false);
    assert.equal(info.updater, true);
    // The page knows the desktop from the engine's user agent: no material behind the window here.
    assert.equal(await page.evaluate(`document.documentElement.dataset.backdrop ?? null`), 'none');
    const shown = await page.evaluate(`new Promise((resolve) => {
      const read = () => document.querySelector('[data-testid=version]')?.textContent ?? '';
      const poll = () => (read() ? resolve(read()) : setTimeout(poll, 20));
      poll();
    })`);
    assert.equal(shown, '0.1.17');
  });

  test('the embedded fonts load through the page scheme', async () => {
    const fonts = await page.evaluate(`(async () => {
      await document.fonts.load('13px "Inter Variable"', 'A\u0119');
      await document.fonts.load('10px "Segoe Fluent Icons"', '\uE921');
      return {
        inter: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter Variable').map((f) => f.status),
        caption: document.fonts.check('10px "Segoe Fluent Icons"', '\uE921\uE922\uE923\uE8BB'),
      };
    })()`);
    assert.deepEqual(fonts.inter, ['loaded', 'loaded']);
    assert.equal(fonts.caption, true);
  });

  test('the window is shown at its default size', async () => {
    assert.deepEqual(await page.evaluate(`[innerWidth, innerHeight, document.visibilityState]`), [1200, 760, 'visible']);
    assert.equal(await page.evaluate(`qmShell.invoke('plugin:window|is_maximized', {label: 'main'})`), false);
    assert.equal(await page.evaluate(`qmShell.invoke('plugin:window|title', {})`), 'Quillmarch');
  });

  test('index.html carries the manifest policy and unknown paths are not found', async () => {
    // Qt WebEngine 6.4 lets fetch() reach http(s) only; the page loads its own files by URL or XHR.
    const result = await page.evaluate(`(async () => {
      const get = (path) => new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', path);
        xhr.onload = () => resolve({ status: xhr.status, type: xhr.getResponseHeader('content-type'), url: xhr.responseURL });
        xhr.onerror = () => resolve('not found');
        xhr.send();
      });
      const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
      const script = document.querySelector('script[src]').getAttribute('src');
      return { index: await get('/index.html'), script: await get(script), policy: meta?.content,
               missing: await get('/assets/missing.js'), escape: await get('/assets/../index.html') };
    })()`);
    assert.equal(result.index.type, 'text/html; charset=utf-8');
    assert.equal(result.script.type, 'text/javascript; charset=utf-8');
    assert.equal(result.policy.length, 472);
    assert.ok(result.policy.startsWith("default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https: wss:"));
    assert.ok(result.policy.endsWith("base-uri 'none'; form-action 'none'"));
    assert.equal(result.missing, 'not found');
    // The URL parser folds "..", so the request names index.html itself, never a file outside.
    assert.equal(result.escape.url, `${PAGE_ORIGIN}/index.html`);
  });

  test('the policy blocks eval, inline scripts and blob: workers but lets WebAssembly compile', async () => {
    const result = await page.evaluate(`(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      // From a task of the page itself: code evaluated over the protocol is exempt from the policy.
      const inPage = (run) => new Promise((resolve) => setTimeout(() => {
        try { run(); resolve('ran'); } catch (e) { resolve(e.name); }
      }, 0));
      const evalResult = await inPage(() => eval('1 + 1'));
      const fnResult = await inPage(() => new Function('return 1')());
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      // Workers come from the page's own files only (the frame-encryption worker is one).
      const blobWorker = await new Promise((resolve) => setTimeout(() => {
        try {
          const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' })));
          worker.onmessage = () => resolve('ran');
          worker.onerror = () => resolve('refused');
        } catch (e) { resolve(e.name); }
      }, 0));
      // The smallest valid module: magic and version.
      const wasm = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => 'compiled', (e) => String(e));
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { evalResult, fnResult, blobWorker, inline: window.__inlineRan === true, wasm, violations };
    })()`);
    assert.equal(result.evalResult, 'EvalError');
    assert.equal(result.fnResult, 'EvalError');
    assert.notEqual(result.blobWorker, 'ran');
    assert.ok(result.violations.includes('worker-src'), String(result.violations));
    assert.equal(result.inline, false);
    assert.equal(result.wasm, 'compiled');
    assert.ok(result.violations.includes('script-src-elem') || result.violations.includes('script-src'), String(result.violations));
  });

  test('shell functions outside the capability list are refused before native code', async () => {
    const rejection = (name, args = '{}') => page.evaluate(`qmShell.invoke(${JSON.stringify(name)}, ${args}).then(
      (value) => ({ value }), (error) => ({ error }))`);
    const cases = [
      ['plugin:window|set_always_on_top', { error: 'plugin:window|set_always_on_top not allowed' }],
      ['plugin:Window|minimize', { error: 'plugin:Window|minimize not allowed' }],
      ['plugin:window|minimize ', { error: 'plugin:window|minimize  not allowed' }],
      ['plugin:updater|check', { error: 'plugin:updater|check not allowed' }],
      ['plugin:shell|execute', { error: 'plugin:shell|execute not allowed' }],
      ['plugin:menu|popup', { error: 'plugin:menu|popup is not available in this window shell' }],
      ['App_Info', { error: 'Command App_Info not found' }],
      ['plugin:app|version', { value: '0.1.17' }],
    ];
    for (const [name, expected] of cases) assert.deepEqual(await rejection(name), expected, name);
    assert.deepEqual(await rejection('plugin:window|minimize', `{label: 'other'}`), { error: 'window not found' });
    assert.deepEqual(await rejection('plugin:opener|open_url', `{url: 'file:///etc/passwd'}`), {
      error: 'url not allowed: file:///etc/passwd',
    });
    // Files outside the program's own folders answer as missing ones do, so the page cannot probe.
    for (const path of ['/etc/passwd', '/proc/self/environ', '/no/such/file', '/etc/../etc/passwd']) {
      assert.deepEqual(await rejection('plugin:opener|reveal_item_in_dir', `{path: ${JSON.stringify(path)}}`), {
        error: 'path not found',
      }, path);
    }
    assert.deepEqual(await rejection('set_memory_saver', `{}`), {
      error: 'invalid args `enabled` for command `set_memory_saver`: command set_memory_saver missing required key enabled',
    });
  });

  test('events reach listeners as data and stop after unlisten', async () => {
    const result = await page.evaluate(`(async () => {
      const seen = [];
      const payload = { text: '</script><script>window.__spliced = true</script>', quote: "'\\")", n: 1 };
      const unlisten = await qmShell.listen('qm-check', (p) => seen.push(p));
      await qmShell.invoke('plugin:event|emit', { event: 'qm-check', payload });
      await new Promise((resolve) => setTimeout(resolve, 100));
      await unlisten();
      await qmShell.invoke('plugin:event|emit', { event: 'qm-check', payload: 'late' });
      await new Promise((resolve) => setTimeout(resolve, 100));
      const bad = await qmShell.listen('bad event', () => {}).then(() => 'listened', (e) => e);
      return { seen, same: JSON.stringify(seen[0]) === JSON.stringify(payload), spliced: window.__spliced === true, bad };
    })()`);
    assert.equal(result.seen.length, 1);
    assert.equal(result.same, true);
    assert.equal(result.spliced, false);
    assert.equal(result.bad, 'invalid event name');
  });

  test('navigation to another origin and new windows are refused', async () => {
    const requests = [];
    const server = createServer((req, res) => {
      requests.push(req.url);
      res.end('<html><body>elsewhere</body></html>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    try {
      const opened = await page.evaluate(`window.open('http://127.0.0.1:${port}/popup') === null`);
      assert.equal(opened, true);
      await page.evaluate(`void (location.href = 'http://127.0.0.1:${port}/away')`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await page.evaluate('location.href'), `${PAGE_ORIGIN}/index.html`);
      assert.equal(await page.evaluate(`typeof window.qmShell`), 'object');
      assert.deepEqual(requests, []);
    } finally {
      server.close();
    }
  });

  test('a screenshot of the window is kept', async () => {
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    const bytes = Buffer.from(shot.data, 'base64');
    assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'shell-main.png'), bytes);
  });
});
