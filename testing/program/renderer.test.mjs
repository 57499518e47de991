// The page's renderer dies under the real program: the shell reloads the page (signed in again
// within 5 s) and logs how the renderer ended; past a few reloads a minute it asks with a native
// message, whose Reload brings the page back too and whose Quit ends the program.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { processTree } from './lib/process-tree.mjs';
import { Cdp, findPage } from './lib/program.mjs';
import { DEMO_SPACE, startSignedIn } from './lib/signed-in.mjs';
import { pressKeyIn, waitForDialog } from './lib/x11.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The program's renderer processes: descendants of `pid` started as Chromium renderers. */
function renderersOf(pid) {
  const command = (id) => {
    try {
      return readFileSync(`/proc/${id}/cmdline`, 'utf8');
    } catch {
      return ''; // gone meanwhile
    }
  };
  return processTree(pid)
    .slice(1)
    .filter((id) => command(id).includes('--type=renderer'));
}

const within = (promise, ms) => Promise.race([promise, sleep(ms).then(() => { throw new Error('no answer'); })]);

/** Connects to the page again once it is back, signed in, before `deadline` (ms since the epoch). */
async function pageBack(port, deadline) {
  // A socket to a dead or reloading renderer may never answer: every step is bounded.
  const signedIn = `typeof window.qmShell === 'object' && [...document.querySelectorAll('aside header')].some((h) => h.textContent.includes(${JSON.stringify(DEMO_SPACE)}))`;
  let last = null;
  while (Date.now() < deadline) {
    let cdp = null;
    try {
      const target = await findPage(port, Math.max(deadline - Date.now(), 1));
      cdp = await within(Cdp.connect(target.webSocketDebuggerUrl), 1000);
      while (Date.now() < deadline) {
        if (await within(cdp.evaluate(signedIn), 1000)) return cdp;
        await sleep(50);
      }
    } catch (error) {
      last = error;
    }
    cdp?.close();
    await sleep(100);
  }
  throw new Error(`the page did not come back in time (${last?.message ?? 'not signed in'})`);
}

describe('a dead page renderer', () => {
  let run;
  let page;

  before(async () => {
    run = await startSignedIn({ profile: 'renderer-check', username: 'crasher' });
    page = run.page;
  });

  after(async () => {
    page?.close();
    await run?.stop();
  });

  const kill = () => {
    const renderers = renderersOf(run.program.child.pid);
    assert.ok(renderers.length > 0, 'a renderer runs');
    for (const id of renderers) process.kill(id, 'SIGKILL');
    page.close();
  };
  // Each death is followed by the page coming back on its own.
  const killAndWait = async (times) => {
    for (let i = 0; i < times; i++) {
      kill();
      page = await pageBack(run.program.port, Date.now() + 5000);
    }
  };
  const logLines = () => readFileSync(run.logFile, 'utf8').split('\n').filter((l) => l.includes('page renderer'));

  test('is replaced: the page is back and signed in within 5 s, and the log says how it ended', async () => {
    kill();
    const killed = Date.now();
    page = await pageBack(run.program.port, killed + 5000);
    assert.ok(Date.now() - killed < 5000);
    assert.match(logLines().at(-1), /\[warn\] page renderer ended abnormally \(killed, exit code \d+\); reloading the page$/);
  });

  test('past a few reloads a minute the user is asked, and Reload brings the page back', async () => {
    // Two more reloads reach the limit; the next death waits for the user.
    await killAndWait(2);
    kill();
    const asked = await waitForDialog(run.program.child.pid);
    assert.equal(asked.title, 'Quillmarch');
    assert.match(logLines().at(-1), /reload limit reached, asking the user$/);
    await pressKeyIn(asked.id, 'Return');
    page = await pageBack(run.program.port, Date.now() + 5000);
    assert.equal(logLines().length, 4);
  });

  test('after the user reloaded, the page comes back on its own again, and Quit ends the program', async () => {
    await killAndWait(3);
    kill();
    const asked = await waitForDialog(run.program.child.pid);
    await pressKeyIn(asked.id, 'alt+q');
    const { code, signal } = await run.program.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.equal(logLines().filter((l) => l.endsWith('reloading the page')).length, 6);
  });
});
