// The real program without a session runtime folder, after another user created the shared
// fall-back folder in the temporary directory first: it passes that folder over, says so in its
// log, and its agent bridge still reaches the relay.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { removeTree, startWithPage } from './lib/program.mjs';

const NOBODY = '65534';
const asRoot = process.getuid?.() === 0;

describe('a runtime folder planted by another user', { skip: !asRoot && 'planting as another user needs root' }, () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-planted-'));
  const tmp = join(home, 'tmp');
  const appdata = join(home, 'appdata');
  const planted = join(tmp, `quillmarch-${process.getuid()}`);
  let program;
  let page;

  before(async () => {
    // Another user must reach the shared temporary folder inside this run's own.
    chmodSync(home, 0o711);
    mkdirSync(tmp);
    chmodSync(tmp, 0o1777);
    mkdirSync(appdata);
    // Also the name the single-instance guard used to have its own fall-back under.
    for (const dir of [planted, join(tmp, `quillmarch-runtime-${process.getuid()}`)])
      execFileSync('setpriv', ['--reuid', NOBODY, '--regid', NOBODY, '--clear-groups', 'mkdir', '-m', '0700', dir]);
    assert.equal(statSync(planted).uid, Number(NOBODY));
    const env = {
      XDG_RUNTIME_DIR: undefined,
      TMPDIR: tmp,
      // The sound server's socket lies in the session's runtime folder, which this run does without.
      PULSE_SERVER: process.env.XDG_RUNTIME_DIR ? `unix:${join(process.env.XDG_RUNTIME_DIR, 'pulse', 'native')}` : undefined,
    };
    ({ program, page } = await startWithPage({ env, appdata }));
  });

  after(async () => {
    page?.close();
    await program?.stop();
    removeTree(home);
  });

  test('the program starts and its log names the folder it uses instead', async () => {
    assert.equal(await page.evaluate(`qmShell.invoke('app_info', {}).then((i) => i.profile)`), 'default');
    const log = readFileSync(join(appdata, 'Quillmarch', 'default', 'logs', 'quillmarch.log'), 'utf8');
    const own = join(appdata, 'Quillmarch', '.run');
    assert.ok(
      log.includes(`[warn] runtime folder ${planted} is not a private folder of this user; sockets are in ${own}`),
      log,
    );
    assert.equal(statSync(own).mode & 0o777, 0o700);
  });

  test('the agent self-test reaches the bridge through the relay', async () => {
    const result = await page.evaluate(`(async () => {
      const seen = [];
      await qmShell.listen('agent', (event) => seen.push(event.event));
      await qmShell.invoke('agent_listen', { on: true, project: false });
      const answer = await qmShell.invoke('agent_selftest', {});
      for (let i = 0; i < 100 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
      return { answer, seen };
    })()`);
    assert.deepEqual(result, { answer: null, seen: ['SelfTest'] });
  });
});
