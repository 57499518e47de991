// The settings page on the real program, signed in to the chat server double as a server
// administrator: every pane opens from the side column and is kept as a screenshot in the light
// and the dark theme; theme and chat text size change the page at once and are there again after
// a restart on the same profile; the autostart toggle writes the desktop's autostart entry.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startChatServer } from './lib/chat-server.mjs';
import { connectPage, removeTree, startProgram } from './lib/program.mjs';
import { until } from './lib/signed-in.mjs';
import { click, pressKey, text, waitUntil } from './lib/ui.mjs';

const PROFILE = 'settings-check';
const PASSWORD = 'long enough pw';
const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const SPACE = 'Settings Lab';
const ARTIFACTS = fileURLToPath(new URL('../../build/test-artifacts/settings/', import.meta.url));

// The side column's panes in their order, with the title their head shows.
const PANES = [
  ['account', 'settings.account'],
  ['audio', 'settings.audio'],
  ['streaming', 'settings.streaming'],
  ['notifications', 'settings.notifications'],
  ['agents', 'settings.agents'],
  ['shortcuts', 'settings.shortcuts'],
  ['appearance', 'settings.appearance'],
  ['privacy', 'settings.privacy'],
  ['performance', 'settings.performance'],
  ['general', 'settings.general'],
  ['server', 'settings.server'],
  ['about', 'settings.about'],
];

async function screenshot(page, name) {
  const shot = await page.send('Page.captureScreenshot', { format: 'png' });
  const png = Buffer.from(shot.data, 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG', name);
  writeFileSync(join(ARTIFACTS, `${name}.png`), png);
}

const paneButton = (id) => `document.querySelector('.settings [data-pane="${id}"]')`;
const headTitle = `document.getElementById('settings-pane-title')?.textContent`;

async function openSettings(page) {
  await click(page, `document.querySelector('button[aria-label="${text('nav.settings')}"]')`, 'the settings button');
  await waitUntil(page, `${headTitle} === ${JSON.stringify(text('settings.account'))}`, 'the settings page on its first pane');
}

async function openPane(page, id, titleKey) {
  await click(page, paneButton(id), `the side-column button of "${id}"`);
  await waitUntil(page, `${headTitle} === ${JSON.stringify(text(titleKey))}`, `the title of "${id}" in the main head`);
}

/** The space's text channel, whose composer shows the chat text size. */
async function openChannel(page) {
  await click(page, `document.querySelector(${JSON.stringify(`button.space[aria-label="${SPACE}"]`)})`, 'the space in the rail');
  await click(page, `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'general')`, 'the channel "general"');
  await waitUntil(page, `document.querySelector('.composer textarea') !== null`, 'the composer');
}

/** Picks a theme in the appearance pane, by its segment. */
async function chooseTheme(page, theme) {
  const label = text(theme === 'dark' ? 'settings.themeDark' : 'settings.themeLight');
  await click(page, `[...document.querySelectorAll('[role=radio]')].find((el) => el.textContent.trim() === ${JSON.stringify(label)})`, `the theme "${label}"`);
}

/** What the page shows of the look: the root's theme, its computed colour scheme and chat text size. */
const look = (page) =>
  page.evaluate(`(() => {
    const root = document.documentElement;
    const composer = document.querySelector('.composer textarea');
    return {
      theme: root.getAttribute('data-theme'),
      scheme: getComputedStyle(root).colorScheme,
      chat: getComputedStyle(root).getPropertyValue('--fs-chat').trim(),
      composer: composer ? getComputedStyle(composer).fontSize : null,
    };
  })()`);

describe('the settings page', () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-settings-'));
  const appdata = join(home, 'appdata');
  const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '' };
  const settingsFile = join(appdata, 'Quillmarch', PROFILE, 'settings.json');
  // The program keeps the desktop's per-user configuration inside its APPDATA in tests.
  const autostartDir = join(appdata, 'config', 'autostart');
  let server;
  let program;
  let page;

  async function start() {
    program = await startProgram({ args: ['--profile', PROFILE], appdata, env });
    try {
      page = await connectPage(program.port);
    } catch (error) {
      console.error(program.output());
      throw error;
    }
  }

  async function quit() {
    page.evaluate(`qmShell.invoke('app_quit', {})`).catch(() => {});
    const { code } = await program.exited;
    page.close();
    assert.equal(code, 0, program.output());
  }

  const signedIn = () => waitUntil(page, `document.querySelector('button[aria-label="${text('nav.settings')}"]') !== null`, 'the signed-in layout', 30000);

  before(async () => {
    mkdirSync(appdata);
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    server = await startChatServer();
    const admin = await server.control('POST', '/users', { username: 'root', password: PASSWORD, displayName: 'Root', admin: true });
    await server.control('POST', '/spaces', { ownerId: admin.id, name: SPACE });
    const login = await fetch(`${server.origin}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: 'root', password: PASSWORD, deviceName: 'test', devicePublicKey: KEY }),
    }).then((r) => r.json());
    await start();
    // Signed in as the client itself leaves it: the session in the keyring, the server in the settings.
    const session = { server: server.origin, token: login.token, userId: login.user.id, deviceId: login.device.id };
    await page.evaluate(`qmShell.invoke('session_set', ${JSON.stringify({ server: server.origin, json: JSON.stringify(session) })})`);
    await page.evaluate(`qmShell.invoke('settings_save', ${JSON.stringify({ json: JSON.stringify({ server: server.origin, theme: 'light' }) })})`);
    await page.send('Page.reload');
    await signedIn();
  });

  after(async () => {
    page?.close();
    await program?.stop();
    await server?.stop();
    removeTree(home);
  });

  test('every pane opens from the side column and is kept as a screenshot in both themes', async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    await openSettings(page);
    for (const theme of ['light', 'dark']) {
      await openPane(page, 'appearance', 'settings.appearance');
      await chooseTheme(page, theme);
      await waitUntil(page, `document.documentElement.getAttribute('data-theme') === ${JSON.stringify(theme)}`, `the ${theme} theme`);
      for (const [id, titleKey] of PANES) {
        await openPane(page, id, titleKey);
        // Two frames: the pane's first content is laid out and painted.
        await page.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
        await screenshot(page, `${id}-${theme}`);
        // A pane taller than the window is kept at its end too, scrolled there.
        const scrolled = await page.evaluate(`(() => { const body = document.querySelector('.settings [data-pane-body]');
          if (body.scrollHeight <= body.clientHeight) return false; body.scrollTop = body.scrollHeight; return true; })()`);
        if (scrolled) {
          await page.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
          await screenshot(page, `${id}-${theme}-end`);
        }
      }
    }
    await pressKey(page, 'Escape', 'Escape', 27);
    await waitUntil(page, `document.querySelector('.settings') === null`, 'the settings page closed by Escape');
  });

  test('theme and chat text size take effect at once and are kept across a restart', async () => {
    await openChannel(page);
    await openSettings(page);
    await openPane(page, 'appearance', 'settings.appearance');
    await chooseTheme(page, 'light');
    await waitUntil(page, `document.documentElement.getAttribute('data-theme') === 'light'`, 'the light theme');
    assert.deepEqual(await look(page), { theme: 'light', scheme: 'light', chat: '14px', composer: '14px' });

    await chooseTheme(page, 'dark');
    const slider = `document.querySelector('input[type=range][aria-label="${text('settings.fontSize')}"]')`;
    await page.evaluate(`${slider}.focus()`);
    await pressKey(page, 'ArrowRight', 'ArrowRight', 39);
    await pressKey(page, 'ArrowRight', 'ArrowRight', 39);
    await waitUntil(page, `${slider}.parentElement.textContent.includes('16 px')`, 'the size shown as "16 px"');
    assert.deepEqual(await look(page), { theme: 'dark', scheme: 'dark', chat: '16px', composer: '16px' });

    await until(() => {
      if (!existsSync(settingsFile)) return false;
      const saved = JSON.parse(readFileSync(settingsFile, 'utf8'));
      return saved.theme === 'dark' && saved.chatFontSize === 16;
    }, 'the saved theme and size');
    await quit();
    await start();
    await signedIn();
    await openChannel(page);
    assert.deepEqual(await look(page), { theme: 'dark', scheme: 'dark', chat: '16px', composer: '16px' });
    await openSettings(page);
    await openPane(page, 'appearance', 'settings.appearance');
    await waitUntil(page, `${slider}.value === '16'`, 'the slider at 16 after the restart');
  });

  test('the autostart toggle writes the autostart entry, and the next opening reads it back', async () => {
    const entries = () => (existsSync(autostartDir) ? readdirSync(autostartDir).filter((f) => f.endsWith('.desktop')) : []);
    const toggle = `document.querySelector('[role=switch][aria-label="${text('settings.autostart')}"]')`;
    const reopen = async () => {
      await pressKey(page, 'Escape', 'Escape', 27);
      await waitUntil(page, `document.querySelector('.settings') === null`, 'the settings page closed');
      await openSettings(page);
      await openPane(page, 'general', 'settings.general');
    };
    await openPane(page, 'general', 'settings.general');
    await waitUntil(page, `${toggle}?.disabled === false && ${toggle}.getAttribute('aria-checked') === 'false'`, 'autostart read as off');
    assert.deepEqual(entries(), []);

    await click(page, toggle, 'the autostart toggle');
    await until(() => entries().length === 1, 'the autostart entry');
    assert.match(readFileSync(join(autostartDir, entries()[0]), 'utf8'), /--minimized/);
    await reopen();
    await waitUntil(page, `${toggle}?.getAttribute('aria-checked') === 'true'`, 'autostart read back as on');

    await click(page, toggle, 'the autostart toggle');
    await until(() => entries().length === 0, 'the autostart entry removed');
    await reopen();
    await waitUntil(page, `${toggle}?.disabled === false && ${toggle}.getAttribute('aria-checked') === 'false'`, 'autostart read back as off');
  });
});
