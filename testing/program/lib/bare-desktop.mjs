// A desktop session of the run's own without a desktop environment, as on a bare window manager:
// its XDG folders under one home, none of the machine's programs, and in place of the web browser
// a script that only records it was started (xdg-open falls back to it when it knows no handler).
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** A script at `path` that appends its arguments to the file `record`. */
export function recorder(path, record) {
  writeFileSync(path, `#!/bin/sh\necho "$@" >> '${record}'\n`);
  chmodSync(path, 0o755);
}

/** The environment of that session in `home`, and whether the "web browser" ran. */
export function bareDesktop(home) {
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_DATA_DIRS: join(home, 'system'),
    XDG_CONFIG_DIRS: join(home, 'system-config'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_CURRENT_DESKTOP: '',
    DESKTOP_SESSION: '',
    BROWSER: join(home, 'browser'),
  };
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const browserRan = join(home, 'browser-ran');
  recorder(env.BROWSER, browserRan);
  return { env, browserRan: () => existsSync(browserRan) };
}

/**
 * Whether a file manager serves the session bus (running, or started on demand from a service file
 * of the machine's): the program then shows folders through it, whatever the session's handlers.
 */
export function fileManagerOnBus() {
  const ask = (method, ...args) =>
    execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      `org.freedesktop.DBus.${method}`, ...args], { encoding: 'utf8' });
  return /boolean true/.test(ask('NameHasOwner', 'string:org.freedesktop.FileManager1')) ||
    ask('ListActivatableNames').includes('"org.freedesktop.FileManager1"');
}
