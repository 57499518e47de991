// The real program's answers that come before any window: help and version without a display,
// and a start without a display that says so and ends, instead of aborting inside Qt.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { removeTree } from './lib/program.mjs';

const binary = process.env.QM_BINARY;

function run(args, env) {
  const appdata = mkdtempSync(join(tmpdir(), 'qm-start-options-'));
  const childEnv = { ...process.env, APPDATA: appdata, XDG_CONFIG_HOME: join(appdata, 'config'), ...env };
  for (const [name, value] of Object.entries(childEnv)) if (value === undefined) delete childEnv[name];
  const result = spawnSync(binary, args, { env: childEnv, encoding: 'utf8', timeout: 30000 });
  const created = existsSync(join(appdata, 'Quillmarch'));
  removeTree(appdata);
  return { ...result, created };
}

const noDisplay = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined };

describe('help and version', () => {
  const cases = [
    ['--help', 'help'],
    ['-h', 'help'],
    ['--version', 'version'],
    ['-v', 'version'],
  ];
  for (const [option, kind] of cases) {
    test(`${option} prints the ${kind} and ends without a display, before anything is created`, () => {
      const result = run(['--minimized', option, '--profile', 'work'], noDisplay);
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stderr, '');
      assert.match(result.stdout, /^Quillmarch \d+\.\d+\.\d+\n/);
      if (kind === 'help') {
        for (const line of ['Usage: quillmarch [--profile NAME] [--minimized]', '  --profile NAME', '  --minimized', '  -h, --help', '  -v, --version'])
          assert.ok(result.stdout.includes(line), result.stdout);
      } else {
        assert.equal(result.stdout.split('\n').length, 2, result.stdout);
      }
      assert.equal(result.created, false, 'no data folder');
    });
  }
});

describe('a start without a display', () => {
  const cases = [
    ['no DISPLAY at all', noDisplay, /no display: DISPLAY is not set/],
    ['a DISPLAY nobody serves', { DISPLAY: ':4093', WAYLAND_DISPLAY: undefined }, /cannot open the display ":4093"/],
  ];
  for (const [name, env, text] of cases) {
    test(`${name}: one line on standard error and a failing exit code`, () => {
      // An unknown option stays ignored.
      const result = run(['--no-such-option'], env);
      assert.equal(result.signal, null, `ended by ${result.signal}: ${result.stderr}`);
      assert.notEqual(result.status, 0);
      assert.match(result.stderr, text);
      assert.equal(result.stderr.trimEnd().split('\n').length, 1, result.stderr);
      assert.equal(result.stdout, '');
    });
  }
});
