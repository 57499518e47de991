// Reads the program's X11 side past the page: the clipboard (xclip), its windows and their
// properties (xdotool, xprop), and sends keys to a window.
import { execFile } from 'node:child_process';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(command, args) {
  return new Promise((resolve) => {
    execFile(command, args, { timeout: 5000 }, (error, stdout, stderr) => resolve({ ok: !error, stdout: String(stdout), stderr: String(stderr) }));
  });
}

/** The text on the CLIPBOARD selection, or null when nobody holds one. */
export async function clipboardText() {
  const { ok, stdout } = await run('xclip', ['-selection', 'clipboard', '-o']);
  return ok ? stdout : null;
}

/** Waits until the clipboard holds `want`; answers what it held last. */
export async function clipboardBecomes(want, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  let last = await clipboardText();
  while (last !== want && Date.now() < deadline) {
    await sleep(100);
    last = await clipboardText();
  }
  return last;
}

/** The windows of process `pid` (by their _NET_WM_PID), as numbers. */
export async function windowsOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--pid', String(pid)]);
  return stdout.split('\n').filter(Boolean).map(Number);
}

/** The window's title, the window it is transient for (or null), its state and type atoms, and whether it has an icon. */
export async function windowFacts(id) {
  const { stdout } = await run('xprop', ['-id', String(id), '-len', '64', 'WM_NAME', '_NET_WM_NAME', 'WM_TRANSIENT_FOR', '_NET_WM_STATE', '_NET_WM_WINDOW_TYPE', '_NET_WM_ICON']);
  const line = (name) => stdout.split('\n').find((l) => l.startsWith(`${name}(`) || l.startsWith(`${name}:`)) ?? '';
  const title = /= "(.*)"$/.exec(line('_NET_WM_NAME'))?.[1] ?? /= "(.*)"$/.exec(line('WM_NAME'))?.[1] ?? null;
  const transient = /window id # (0x[0-9a-f]+)/.exec(line('WM_TRANSIENT_FOR'))?.[1];
  const atoms = (name) => (line(name).split('=')[1] ?? '').split(',').map((a) => a.trim()).filter(Boolean);
  return {
    id,
    title,
    transientFor: transient ? Number(transient) : null,
    state: atoms('_NET_WM_STATE'),
    type: atoms('_NET_WM_WINDOW_TYPE'),
    hasIcon: /_NET_WM_ICON\(CARDINAL\) =/.test(stdout),
  };
}

/** Waits for a shown window of `pid` that is transient for another one (a dialog); answers its facts. */
export async function waitForDialog(pid, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const id of await windowsOf(pid)) {
      const facts = await windowFacts(id);
      if (facts.transientFor !== null) return facts;
    }
    await sleep(100);
  }
  throw new Error('no dialog window appeared');
}

/** Gives `id` the keyboard focus and at once presses `key` (an X key name such as Return or Escape). */
export async function pressKeyIn(id, key) {
  // One command: no other program's window can take the focus in between.
  const { ok, stderr } = await run('xdotool', ['windowfocus', '--sync', String(id), 'key', '--clearmodifiers', key]);
  if (!ok) throw new Error(`xdotool key ${key}: ${stderr}`);
}
