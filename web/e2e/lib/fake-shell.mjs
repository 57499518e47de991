// A stand-in for the native window shell, injected before the page's scripts: it records every call
// and answers the start-up calls like the shell would, so the page runs as if inside it.
// `delaysMs` holds answer delays by command name, as a busy native side would answer.
export function fakeShell({ settings, session, settingsDelayMs = 0, delaysMs = {}, pendingInvite = null, deviceKey = null }) {
  const calls = [];
  window.__calls = calls;
  const answers = {
    settings_load: () => JSON.stringify(settings),
    app_info: () => ({ profile: 'default', version: '9.8.7', startMinimized: false, dev: false, computerName: 'box', startedAt: 0, updater: true }),
    // Handed over once, as the shell does.
    take_pending_invite: () => {
      const link = pendingInvite;
      pendingInvite = null;
      return link;
    },
    device_key: () => deviceKey,
    session_get: () => (session ? JSON.stringify(session) : null),
    'plugin:window|is_maximized': () => false,
  };
  window.qmShell = {
    invoke(name, args) {
      calls.push({ name, args, mounted: (document.getElementById('app')?.childElementCount ?? 0) > 0 });
      const answer = answers[name] ? answers[name]() : null;
      const delay = name === 'settings_load' ? settingsDelayMs : (delaysMs[name] ?? 0);
      return new Promise((done) => setTimeout(() => done(answer), delay));
    },
    listen(event, handler) {
      calls.push({ name: `listen ${event}`, mounted: true });
      // Tests play the native side's events through here.
      (window.__events ??= {})[event] = handler;
      return Promise.resolve(() => Promise.resolve());
    },
    channel: () => ({}),
  };
}

/**
 * Opens `base` in a context of its own under the stand-in shell, answering as `shell` (the options of
 * `fakeShell`). `viewport` and further `context` options shape the window, `timeout` the context's
 * default wait; `initScripts` run after the shell's, and `prepare(page)` before the page loads.
 * Page errors are kept in `errors`; `calls()` reads what the page asked of the shell.
 */
export async function openShellPage(browser, base, { shell, viewport = { width: 1200, height: 760 }, context: more = {}, timeout, initScripts = [], prepare } = {}) {
  const context = await browser.newContext({ viewport, ...more });
  if (timeout !== undefined) context.setDefaultTimeout(timeout);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(fakeShell, shell);
  for (const script of initScripts) await page.addInitScript(script);
  await prepare?.(page);
  await page.goto(base);
  return { page, context, errors, calls: () => page.evaluate(() => window.__calls) };
}
