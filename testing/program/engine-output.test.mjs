// The real program's terminal: what the web engine and Qt write there (Chromium's log lines, the
// GL warnings of a display without GL) goes to the profile's log instead, and to the terminal as
// well only with `--verbose` or QUILLMARCH_VERBOSE.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { quitProgram, removeTree, startWithPage } from './lib/program.mjs';

const home = mkdtempSync(join(tmpdir(), 'qm-engine-output-'));
after(() => removeTree(home));

// Chromium's own form, "[pid:tid:MMDD/HHMMSS.micro:LEVEL:file(line)] text", and Qt's warnings.
const ENGINE_LINE = /^\[\d+:\d+:\d{4}\/\d{6}\.\d+:[A-Z]+\d*:/m;
const QT_LINE = /^(QXcbIntegration|QRhiGles2|Failed to create RHI|GPUInfo|Sandboxing disabled)/m;

/** Starts the program on a profile of its own, quits it, and answers its terminal and its log. */
async function runOnce(name, { args = [], env = {} } = {}) {
  const appdata = join(home, name);
  const run = join(appdata, 'run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  // The engine's start-up report, on whatever display: a Qt message every run has.
  const rules = { QT_LOGGING_RULES: 'qt.webenginecontext.debug=true' };
  const { program, page } = await startWithPage({ args: ['--profile', name, ...args], appdata, env: { XDG_RUNTIME_DIR: run, ...rules, ...env } });
  try {
    // The page is up: the engine and its processes have started and said what they say at start.
    await page.evaluate(`new Promise((done) => setTimeout(done, 1000))`);
    assert.equal(await quitProgram(program, page), 0, program.output());
  } finally {
    await program.stop();
  }
  return { terminal: program.output(), log: readFileSync(join(appdata, 'Quillmarch', name, 'logs', 'quillmarch.log'), 'utf8') };
}

describe('the engine’s own output', () => {
  // A line of the engine's start-up report (asked for above) in the log.
  const REPORT = /\[info\] qt: .*Chromium GL Backend/;

  test('goes to the profile’s log and leaves the terminal quiet', async () => {
    const { terminal, log } = await runOnce('quiet');
    assert.doesNotMatch(terminal, ENGINE_LINE, terminal);
    assert.doesNotMatch(terminal, QT_LINE, terminal);
    assert.doesNotMatch(terminal, /Chromium GL Backend/, terminal);
    assert.match(log, REPORT);
  });

  test('reaches the terminal as well when asked for, by option or by variable', async () => {
    for (const [name, options] of [
      ['verbose', { args: ['--verbose'] }],
      ['variable', { env: { QUILLMARCH_VERBOSE: '1' } }],
    ]) {
      const { terminal, log } = await runOnce(name, options);
      assert.match(log, REPORT, name);
      assert.match(terminal, /^Chromium GL Backend: /m, `${name}:\n${terminal}`);
    }
  });
});
