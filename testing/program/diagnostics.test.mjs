// The real program's health figures and report file: its whole process tree (the web engine's helper
// processes included), the system and engine versions, and the report in the user's Downloads folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { release, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { removeTree, startWithPage } from './lib/program.mjs';
import { startSignedIn } from './lib/signed-in.mjs';
import { clickButton, pressCtrl, text, waitUntil } from './lib/ui.mjs';

describe('quillmarch diagnostics', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-home-'));
  const downloads = join(home, 'Fetched');
  let program;
  let page;

  before(async () => {
    mkdirSync(join(home, '.config'));
    writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
    // A runtime folder of its own keeps this instance apart from a program another test runs meanwhile.
    mkdirSync(join(home, 'run'), { mode: 0o700 });
    ({ program, page } = await startWithPage({
      env: { HOME: home, XDG_CONFIG_HOME: '', XDG_RUNTIME_DIR: join(home, 'run') },
    }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    removeTree(home);
  });

  test('process_stats covers the web engine helpers and measures between calls', async () => {
    const first = await page.evaluate(`qmShell.invoke('process_stats', {})`);
    assert.deepEqual(Object.keys(first), ['workingSet', 'privateBytes', 'cpuPercent', 'processes']);
    assert.ok(first.processes >= 2, JSON.stringify(first));
    assert.ok(first.workingSet > first.processes * 1024 * 1024, JSON.stringify(first));
    assert.ok(first.privateBytes > 0);
    // The sample survives between calls; this one may be the first of the program's life or not.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const second = await page.evaluate(`qmShell.invoke('process_stats', {})`);
    assert.equal(typeof second.cpuPercent, 'number');
    assert.ok(second.cpuPercent >= 0 && second.cpuPercent <= 100);
  });

  test('system_info and the start line name the system, the kernel and the engine that draws the page', async () => {
    const info = await page.evaluate(`qmShell.invoke('system_info', {})`);
    assert.deepEqual(Object.keys(info), ['windows', 'webview2']);
    assert.ok(info.windows.endsWith(` (${release()})`), info.windows);
    const [, engine, chromium] = info.webview2.match(/^Qt WebEngine (\d+\.\d+\.\d+) \(Chromium (\d+)\.\d+\.\d+\.\d+\)$/) ?? [];
    assert.ok(engine, info.webview2);
    // The version of the engine the program runs on, not of the headers it was built with.
    const agent = await page.evaluate('navigator.userAgent');
    assert.match(agent, new RegExp(` QtWebEngine/${engine.replaceAll('.', '\\.')} Chrome/${chromium}\\.`));
    const log = readFileSync(join(program.appdata, 'Quillmarch', 'default', 'logs', 'quillmarch.log'), 'utf8');
    assert.match(log, new RegExp(`\\[info\\] start \\S+ profile=default engine=${info.webview2.replace(/[.()]/g, '\\$&')}\n`));
  });

  test('diagnostics_export saves the redacted report in the Downloads folder', async () => {
    const path = await page.evaluate(`qmShell.invoke('diagnostics_export', {report: 'auth: Bearer abcdef'})`);
    assert.equal(dirname(path), downloads);
    assert.match(path, /\/quillmarch-diagnose-\d{8}-\d{6}\.txt$/);
    const content = readFileSync(path, 'utf8');
    assert.ok(content.startsWith('auth: Bearer ***\n\n----- log -----\n'), content.slice(0, 80));
    const refused = await page.evaluate(
      `qmShell.invoke('diagnostics_export', {report: 'x'.repeat(1048577)}).then(() => 'saved', (e) => e)`,
    );
    assert.equal(refused, 'too_large');
    // Showing the file happened off the UI thread's call; the program is still there and answering.
    assert.equal(program.child.exitCode, null);
    assert.equal((await page.evaluate(`qmShell.invoke('app_info', {})`)).version, '0.1.17');
  });
});

// The page's own report composer, compiled from its source for this check.
async function pageComposer() {
  const web = new URL('../../web/', import.meta.url);
  const { build } = createRequire(new URL('package.json', web))('esbuild');
  const bundle = await build({
    entryPoints: [fileURLToPath(new URL('src/settings/diagnostics.ts', web))],
    bundle: true,
    format: 'esm',
    write: false,
  });
  const source = bundle.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(source).toString('base64')}`);
}

const MB = 1_048_576;

describe('the diagnostics export from the settings page', () => {
  const config = mkdtempSync(join(tmpdir(), 'qm-config-'));
  const downloads = join(config, 'Downloads');
  let session;

  before(async () => {
    // The user's folders name the Downloads folder; the program reads them from its config folder.
    writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    session = await startSignedIn({ profile: 'diag', username: 'reporter', env: { XDG_CONFIG_HOME: config } });
    await pressCtrl(session.page, ',', 'Comma', 188);
  });

  after(async () => {
    session?.page.close();
    await session?.stop();
    removeTree(config);
  });

  test('the performance pane shows the real memory figure', async () => {
    const { page } = session;
    await clickButton(page, text('settings.performance'));
    const shown = await waitUntil(
      page,
      `(() => { const t = document.querySelector('[data-stat="memory"]')?.textContent.trim(); return /^[0-9.,]+ (MB|GB)$/.test(t ?? '') && t; })()`,
      'a memory figure',
    );
    const stats = await page.evaluate(`qmShell.invoke('process_stats', {})`);
    const [number, unit] = shown.split(' ');
    const shownBytes = Number(number.replace(',', '.')) * (unit === 'GB' ? 1024 * MB : MB);
    // The figure moves between readings; it is the same tree's, not a placeholder.
    assert.ok(Math.abs(shownBytes - stats.workingSet) < stats.workingSet / 2, `${shown} against ${stats.workingSet}`);
    const hint = await page.evaluate(`document.querySelector('[data-hint="memory"]').textContent`);
    assert.match(hint, /^Processes: \d+$/);
  });

  test('the report lands in Downloads with the text the page composes', async () => {
    const { page, server, appdata } = session;
    await clickButton(page, text('settings.about'));
    await server.control('DELETE', '/log');
    const before = new Date();
    await clickButton(page, text('about.export'));
    const savedTo = text('about.savedTo').replace('{path}', '');
    const hint = await waitUntil(
      page,
      `(() => { const t = document.querySelector('[data-hint="report"]')?.textContent; return t?.startsWith(${JSON.stringify(savedTo)}) && t; })()`,
      'the saved path',
    );
    const path = hint.slice(savedTo.length);
    assert.equal(dirname(path), downloads);
    const [report, log] = readFileSync(path, 'utf8').split('\n\n----- log -----\n');
    assert.ok(log !== undefined, 'the log separator');

    // The server check went to /version directly, without the session's authorisation.
    const asked = (await server.control('GET', '/log')).filter((entry) => entry.path.endsWith('/version'));
    assert.deepEqual(asked.map((entry) => [entry.path, entry.authorized]), [['/version', false]]);

    // What only the moment of export knows comes from the file; everything else from its own source.
    const field = (label) => report.split('\n').find((line) => line.startsWith(label.padEnd(18) + ' '))?.slice(19);
    const created = field('created');
    assert.match(created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(new Date(created) >= before && new Date(created) <= new Date(), created);
    const megabytes = (label) => Number(field(label).replace(/ MB$/, '')) * MB;
    const processes = Number(field('processes'));
    assert.ok(processes >= 2, report);
    assert.ok(megabytes('memory (WS)') > processes * MB, report);
    assert.match(field('cpu'), /^\d+\.\d %$/);

    const info = await page.evaluate(`qmShell.invoke('app_info', {})`);
    const system = await page.evaluate(`qmShell.invoke('system_info', {})`);
    // The About pane names the engine and its Chromium version.
    await waitUntil(
      page,
      `document.querySelector('[data-about="webview"]')?.textContent.trim() === ${JSON.stringify(system.webview2)}`,
      'the engine in the About pane',
    );
    const devices = await page.evaluate(
      `navigator.mediaDevices.enumerateDevices().then((all) => all.map(({ kind, label, deviceId }) => ({ kind, label, deviceId })))`,
    );
    const version = (await (await fetch(`${server.origin}/version`)).json()).server;
    const settings = JSON.parse(readFileSync(join(appdata, 'Quillmarch', 'diag', 'settings.json'), 'utf8'));
    const { composeReport } = await pageComposer();
    const expected = composeReport({
      created,
      version: info.version,
      dev: info.dev,
      profile: 'diag',
      windows: system.windows,
      webview2: system.webview2,
      userAgent: await page.evaluate('navigator.userAgent'),
      language: 'en',
      server: server.origin,
      check: { reachable: true, version },
      signedIn: true,
      gateway: 'ready',
      voice: { status: 'idle', encrypted: false, ping: null, streaming: false, watching: 0 },
      stats: { workingSet: megabytes('memory (WS)'), privateBytes: megabytes('private bytes'), cpuPercent: Number(field('cpu').slice(0, -2)), processes },
      devices,
      settings,
    });
    // The native side's redaction leaves a report without secrets as it is.
    assert.equal(report, expected);
    assert.ok(!report.includes('reporter'), 'no user name in the report');
    assert.ok(report.includes(`"server": "${new URL(server.origin).host}"`));
  });
});
