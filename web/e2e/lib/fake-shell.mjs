// A stand-in for the native window shell, injected before the page's scripts: it records every call
// and answers the start-up calls like the shell would, so the page runs as if inside it.
// `delaysMs` holds answer delays by command name, as a busy native side would answer.
export function fakeShell({ settings, session, settingsDelayMs = 0, delaysMs = {}, pendingInvite = null, deviceKey = null }) {
  const calls = [];
  window.__calls = calls;
  const answers = {
    settings_load: () => JSON.stringify(settings),
    app_info: () => ({ profile: 'default', version: '9.8.7', startMinimized: false, dev: false, computerName: 'box', startedAt: 0, updater: true, platform: 'linux' }),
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
