// The real program signed in to the demo server: a new account registered through the invite
// link and the form, as a user does it, in a home folder of its own (data, runtime folder).
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDemoServer } from './chat-server.mjs';
import { connectPage, removeTree, startProgram } from './program.mjs';
import { clickButton, fill, text, waitUntil } from './ui.mjs';

export const DEMO_SPACE = 'Quillmarch Demo';
const PASSWORD = 'correct horse battery';

export const spaceShown = (page, timeoutMs) =>
  waitUntil(
    page,
    `[...document.querySelectorAll('aside header')].some((h) => h.textContent.includes(${JSON.stringify(DEMO_SPACE)}))`,
    'the demo space in the sidebar',
    timeoutMs,
  );

/** Polls `check` (in Node) until it holds. */
export async function until(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`${what} never came`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Starts the demo server and the program for `profile` and registers `username`; `env` adds to the program's. */
export async function startSignedIn({ profile, username, env: extra = {} }) {
  const home = mkdtempSync(join(tmpdir(), `qm-${profile}-`));
  const appdata = join(home, 'appdata');
  const env = { XDG_RUNTIME_DIR: join(home, 'run'), LANG: 'en_US.UTF-8', LANGUAGE: 'en', LC_ALL: '', ...extra };
  mkdirSync(appdata);
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const server = await startDemoServer();
  const { host } = new URL(server.origin);
  const program = await startProgram({ args: ['--profile', profile, `quillmarch://invite/${host}/${server.invite.split('/').pop()}`], appdata, env });
  const stop = async () => {
    await program.stop();
    await server.stop();
    removeTree(home);
  };
  try {
    const page = await connectPage(program.port);
    await clickButton(page, text('server.continue'));
    await fill(page, text('auth.username'), username);
    await fill(page, text('auth.password'), PASSWORD);
    await fill(page, text('auth.passwordRepeat'), PASSWORD);
    await clickButton(page, text('auth.register'));
    await spaceShown(page);
    // The page writes its settings (the current server among them) a moment after a change.
    const settingsFile = join(appdata, 'Quillmarch', profile, 'settings.json');
    await until(() => existsSync(settingsFile) && readFileSync(settingsFile, 'utf8').includes(JSON.stringify(server.origin)), 'the saved settings');
    return { server, program, page, appdata, env, logFile: join(appdata, 'Quillmarch', profile, 'logs', 'quillmarch.log'), stop };
  } catch (error) {
    console.error(program.output());
    await stop();
    throw error;
  }
}
