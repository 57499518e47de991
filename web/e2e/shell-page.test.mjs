// The built page in Chromium against a fake window shell: the order of native calls at start-up,
// the global shortcuts, the narrow window, the theme under an emulated colour scheme and reduced
// motion, and screenshots of the signed-out and signed-in phases in both themes (test-artifacts/).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserTests } from './lib/setup.mjs';
import { artifacts } from './lib/site.mjs';

const SERVER = 'https://chat.example';

const signedIn = { server: SERVER, token: 't0k', userId: '1', deviceId: 'd1' };

const { browser, base, openShell } = await browserTests({ chatServer: false, screenshots: true });

function open({ settings = {}, session = null, settingsDelayMs = 0, colorScheme = 'dark', reducedMotion = 'no-preference', width = 1200 } = {}) {
  return openShell({ shell: { settings, session, settingsDelayMs }, viewport: { width, height: 760 }, context: { colorScheme, reducedMotion } });
}

const phase = (page, which) =>
  which === 'auth' ? page.waitForSelector('[data-testid=version]') : page.waitForSelector('.layout');

describe('start-up', () => {
  it('loads the settings before mounting, then sets the look, then boots the store', async () => {
    const { page, context, errors, calls } = await open({ settings: { server: SERVER, theme: 'light' }, session: signedIn, settingsDelayMs: 150 });
    await phase(page, 'app');
    const list = await calls();
    // Settings changed at start are saved 400 ms later; on a busy machine that save can come before
    // the phase is seen. The order checked here is the boot's own; the voice session's stop of a
    // hook left by an earlier page load is no step of it, and comes once; nor is what the page's
    // live regions have the shell say (the connection's status, whenever it shows), nor the trim
    // two seconds after the first frame, which a slow phase can come after.
    const said = (c) => c.name === 'plugin:event|emit' && c.args?.event === 'announce';
    const later = new Set(['settings_save', 'input_stop', 'memory_trim']);
    const invokes = list.filter((c) => !c.name.startsWith('listen ') && !later.has(c.name) && !said(c));
    assert.equal(list.filter((c) => c.name === 'input_stop').length, 1);
    assert.deepEqual(
      invokes.map((c) => c.name),
      [
        'settings_load',
        'plugin:window|set_theme',
        'plugin:window|set_effects',
        'set_close_to_tray',
        'set_memory_saver',
        'app_info',
        'tray_update',
        'agent_listen',
        'take_pending_invite',
        'session_get',
        'plugin:window|is_maximized',
      ],
    );
    assert.equal(invokes[0].mounted, false);
    assert.deepEqual(invokes[1].args, { label: 'main', value: 'light' });
    // The desktop (Linux, by the engine's user agent) draws no material: no translucent window by default.
    assert.deepEqual(invokes[2].args, { label: 'main', value: null });
    assert.deepEqual([invokes[3].args, invokes[4].args], [{ enabled: true }, { enabled: true }]);
    // The first tray state goes out before anyone is signed in.
    const tray = invokes[6].args.state;
    assert.deepEqual([tray.status, tray.unread, tray.inCall, tray.voice, tray.labels.quit], ['online', false, false, [], 'Quit Quillmarch']);
    // The agent tracker starts its listener from the settings: off by default.
    assert.deepEqual(invokes[7].args, { on: false, project: false });
    assert.deepEqual(invokes[9].args, { server: SERVER });
    // Tray sync subscribes to the tray's picks and to deep links once the root is mounted.
    assert.ok(list.some((c) => c.name === 'listen tray'));
    assert.ok(list.some((c) => c.name === 'listen deep-link'));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('mutes and deafens from the tray menu, and the tray shows it', async () => {
    const { page, context, calls } = await open({ settings: { server: SERVER }, session: signedIn });
    await phase(page, 'app');
    const lastTray = async () => (await calls()).filter((c) => c.name === 'tray_update').at(-1).args.state;
    const trayShows = async (muted, deafened) => {
      for (let i = 0; i < 100; i++) {
        const state = await lastTray();
        if (state.muted === muted && state.deafened === deafened) return true;
        await page.waitForTimeout(20);
      }
      return false;
    };
    await page.waitForFunction(() => typeof window.__events?.tray === 'function');
    await page.evaluate(() => window.__events.tray('mute'));
    assert.ok(await trayShows(true, false), 'muted');
    await page.evaluate(() => window.__events.tray('deafen'));
    assert.ok(await trayShows(true, true), 'deafened, which mutes');
    await page.evaluate(() => window.__events.tray('mute'));
    assert.ok(await trayShows(false, false), 'muting while deafened undeafens');
    await context.close();
  });

  it('shows the sign-in phase with the version from app_info when no session is stored', async () => {
    const { page, context, errors } = await open();
    await phase(page, 'auth');
    assert.equal(await page.textContent('[data-testid=version]'), '9.8.7');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('stops with "missing #app" when the page has no root element', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.route(base, async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()).replace('<div id="app"></div>', '') });
    });
    await page.goto(base);
    await page.waitForTimeout(300);
    assert.deepEqual(errors, ['missing #app']);
    await context.close();
  });

  it('registers both Inter faces and our caption glyphs', async () => {
    const { page, context } = await open();
    await phase(page, 'auth');
    const fonts = await page.evaluate(async () => {
      await document.fonts.load('13px "Inter Variable"', 'Aę');
      await document.fonts.load('10px "Segoe Fluent Icons"', '\uE921');
      const inter = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter Variable');
      return {
        inter: inter.map((f) => [f.weight, f.display, f.status]),
        caption: document.fonts.check('10px "Segoe Fluent Icons"', '\uE921\uE922\uE923\uE8BB'),
      };
    });
    assert.deepEqual(fonts.inter, [
      ['100 900', 'swap', 'loaded'],
      ['100 900', 'swap', 'loaded'],
    ]);
    assert.equal(fonts.caption, true);
    await context.close();
  });
});

describe('shortcuts', () => {
  it('toggle the quick switcher and open the settings only while signed in', async () => {
    const auth = await open();
    await phase(auth.page, 'auth');
    await auth.page.keyboard.press('Control+k');
    assert.equal(await auth.page.locator('dialog.switcher[open]').count(), 0);
    await auth.context.close();

    const { page, context } = await open({ settings: { server: SERVER }, session: signedIn });
    await phase(page, 'app');
    await page.keyboard.press('Control+k');
    await page.waitForSelector('dialog.switcher[open]');
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'INPUT');
    await page.keyboard.press('Control+Shift+k');
    assert.equal(await page.locator('dialog.switcher[open]').count(), 1);
    await page.keyboard.press('Control+k');
    await page.waitForSelector('dialog.switcher:not([open])', { state: 'attached' });
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.switcher:not([open])', { state: 'attached' });

    // The default action of Ctrl+, is cancelled; the settings page opens and Escape closes it.
    const prevented = await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    await page.waitForSelector('.settings h1');
    assert.equal(await page.textContent('.settings h1'), 'Settings');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.settings'));
    await context.close();
  });

  it('cancels the web view menu on a link without a selection', async () => {
    const { page, context } = await open();
    await phase(page, 'auth');
    const prevented = await page.evaluate(() => {
      const link = document.createElement('a');
      link.href = 'https://x.example/';
      link.textContent = 'x';
      document.body.appendChild(link);
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      link.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    await context.close();
  });
});

describe('layout', () => {
  it('fits a narrow window without scrolling sideways, caption buttons in view', async () => {
    const { page, context } = await open({ settings: { server: SERVER }, session: signedIn, width: 960 });
    await phase(page, 'app');
    const fit = await page.evaluate(() => {
      const close = document.querySelector('button[aria-label="Close"]').getBoundingClientRect();
      return { scroll: document.documentElement.scrollWidth, width: innerWidth, closeRight: close.right, closeHeight: close.height };
    });
    assert.equal(fit.scroll, fit.width);
    assert.equal(fit.closeRight, fit.width);
    assert.equal(fit.closeHeight, 40);
    await page.screenshot({ path: join(artifacts, 'app-narrow-dark.png') });
    await context.close();
  });
});

describe('theme', () => {
  const look = (page) =>
    page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return {
        theme: document.documentElement.dataset.theme,
        motion: document.documentElement.dataset.motion,
        durBase: parseFloat(root.getPropertyValue('--dur-base')),
        content: root.getPropertyValue('--bg-content').trim(),
        accent: root.getPropertyValue('--accent').trim(),
        // As painted: the window's surfaces are a hair short of opaque in the style, not on screen.
        body: (() => {
          const pen = document.createElement('canvas').getContext('2d');
          pen.fillStyle = getComputedStyle(document.body).backgroundColor;
          pen.fillRect(0, 0, 1, 1);
          const [r, g, b, a] = pen.getImageData(0, 0, 1, 1).data;
          return a === 255 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${a})`;
        })(),
      };
    });

  it('follows the system colour scheme for "system" while the page runs', async () => {
    const { page, context } = await open({ colorScheme: 'dark' });
    await phase(page, 'auth');
    assert.deepEqual(await look(page), { theme: 'dark', motion: 'full', durBase: 0.18, content: '#1e1e20', accent: '#0a84ff', body: 'rgb(28, 28, 30)' });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.deepEqual(await look(page), { theme: 'light', motion: 'full', durBase: 0.18, content: '#fff', accent: '#007aff', body: 'rgb(245, 245, 247)' });
    await context.close();
  });

  it('makes the durations instant for the setting and for the system preference', async () => {
    for (const [options, motion] of [
      [{ settings: { reduceMotion: true } }, 'reduced'],
      [{ reducedMotion: 'reduce' }, 'full'],
    ]) {
      const { page, context } = await open(options);
      await phase(page, 'auth');
      const seen = await look(page);
      assert.equal(seen.motion, motion);
      assert.equal(seen.durBase, 0);
      await context.close();
    }
  });

  it('applies a fixed theme and the accent whatever the system says', async () => {
    const { page, context } = await open({ settings: { theme: 'light', accent: 'orange', mica: false }, colorScheme: 'dark' });
    await phase(page, 'auth');
    const seen = await look(page);
    assert.equal(seen.theme, 'light');
    assert.equal(seen.accent, '#ff9f0a');
    assert.equal(seen.body, 'rgb(245, 245, 247)');
    await context.close();
  });
});

describe('screenshots', () => {
  for (const scheme of ['light', 'dark']) {
    it(`of both phases in the ${scheme} theme`, async () => {
      const auth = await open({ colorScheme: scheme });
      await phase(auth.page, 'auth');
      await auth.page.evaluate(() => document.fonts.ready);
      await auth.page.screenshot({ path: join(artifacts, `auth-${scheme}.png`) });
      await auth.context.close();

      const app = await open({ colorScheme: scheme, settings: { server: SERVER }, session: signedIn });
      await phase(app.page, 'app');
      await app.page.evaluate(() => document.fonts.ready);
      await app.page.screenshot({ path: join(artifacts, `app-${scheme}.png`) });
      await app.page.keyboard.press('Control+k');
      await app.page.waitForSelector('dialog.switcher[open]');
      await app.page.screenshot({ path: join(artifacts, `switcher-${scheme}.png`) });
      await app.context.close();
    });
  }
});
