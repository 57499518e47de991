// `make install` as a packager runs it (DESTDIR, prefix /usr): what it puts where, that the desktop's
// own checkers accept its entry and metainfo, that the installed programs are stripped and hardened
// with their debug info kept apart, and that the installed program runs from there on the Qt runtime
// installed beside it.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readlinkSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { removeTree, startWithPage } from './lib/program.mjs';

const build = process.env.QM_BUILD_DIR;
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

const readelf = (...args) => execFileSync('readelf', ['-W', ...args], { encoding: 'utf8', maxBuffer: 64 << 20 });

// Width and height from a PNG's header chunk.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('make install into a staging folder', { skip: !build && 'QM_BUILD_DIR names the build folder' }, () => {
  const stage = mkdtempSync(join(tmpdir(), 'qm-install-'));
  const usr = join(stage, 'usr');
  const home = join(usr, 'lib', 'quillmarch');
  let output = '';

  before(() => {
    output = execFileSync('cmake', ['--install', build, '--prefix', '/usr'], {
      env: { ...process.env, DESTDIR: stage },
      encoding: 'utf8',
    });
  });

  after(() => removeTree(stage));

  test('the programs beside the Qt runtime and its licences, and a launcher in bin', () => {
    for (const file of ['quillmarch', 'quillmarch-hook', 'libexec/QtWebEngineProcess'])
      assert.ok(statSync(join(home, file)).mode & 0o111, `${file} is executable`);
    for (const file of ['lib/libQt6WebEngineCore.so.6', 'plugins/platforms/libqxcb.so', 'resources/qtwebengine_resources.pak'])
      assert.ok(existsSync(join(home, file)), file);
    assert.ok(readdirSync(join(home, 'licenses')).length > 0, 'the runtime licences');
    assert.equal(readlinkSync(join(usr, 'bin', 'quillmarch')), '../lib/quillmarch/quillmarch');
    const docs = readdirSync(join(usr, 'share', 'doc', 'quillmarch')).sort();
    assert.deepEqual(docs, ['LICENSE', 'THIRD-PARTY-NOTICES.txt']);
    assert.match(readFileSync(join(usr, 'share', 'doc', 'quillmarch', 'LICENSE'), 'utf8'), /^MIT License/);
    // What the page carries, also what the media SDK's file holds inside it and the noise
    // suppressor's RNNoise, each with its licence text.
    const notices = readFileSync(join(usr, 'share', 'doc', 'quillmarch', 'THIRD-PARTY-NOTICES.txt'), 'utf8');
    for (const heading of [
      /^livekit-client [\d.]+ — Apache-2\.0$/m,
      /^webrtc-adapter [\d.]+ — BSD-3-Clause$/m,
      /^highlight\.js [\d.]+ — BSD-3-Clause$/m,
      /^@fontsource-variable\/inter [\d.]+ — OFL-1\.1$/m,
      /^@lucide\/svelte [\d.]+ — ISC$/m,
      /^svelte [\d.]+ — MIT$/m,
      /^RNNoise .* — BSD-3-Clause$/m,
    ])
      assert.match(notices, heading);
    assert.match(notices, /SIL OPEN FONT LICENSE Version 1\.1/);
  });

  test('a visible menu entry and metainfo that the desktop checkers accept', () => {
    const entry = join(usr, 'share', 'applications', 'app.quillmarch.desktop.desktop');
    const validated = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(validated.status, 0, validated.stdout + validated.stderr);
    assert.equal(validated.stdout + validated.stderr, '');
    const text = readFileSync(entry, 'utf8');
    for (const line of [
      'Name=Quillmarch',
      'Exec=/usr/bin/quillmarch %u',
      'Icon=app.quillmarch.desktop',
      'MimeType=x-scheme-handler/quillmarch;',
      'StartupWMClass=Quillmarch',
    ])
      assert.ok(text.split('\n').includes(line), line);
    assert.match(text, /^Comment=.+/m);
    assert.match(text, /^Categories=.*Network;/m);
    assert.doesNotMatch(text, /NoDisplay|Hidden/);

    const metainfo = join(usr, 'share', 'metainfo', 'app.quillmarch.desktop.metainfo.xml');
    const checked = spawnSync('appstreamcli', ['validate', '--no-net', metainfo], { encoding: 'utf8' });
    assert.equal(checked.status, 0, checked.stdout + checked.stderr);
    const xml = readFileSync(metainfo, 'utf8');
    assert.match(xml, /<id>app\.quillmarch\.desktop<\/id>/);
    assert.match(xml, /<project_license>MIT<\/project_license>/);
    assert.match(xml, /<launchable type="desktop-id">app\.quillmarch\.desktop\.desktop<\/launchable>/);
  });

  test('the icon in the hicolor theme in every size from 16 to 512', () => {
    for (const size of ICON_SIZES) {
      const file = join(usr, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', 'app.quillmarch.desktop.png');
      assert.deepEqual(pngSize(file), [size, size], file);
    }
  });

  test('stripped, hardened programs with their debug info kept apart', () => {
    for (const name of ['quillmarch', 'quillmarch-hook']) {
      const file = join(home, name);
      const sections = readelf('-S', file);
      assert.doesNotMatch(sections, /\.debug_info/, `${name} is stripped`);
      assert.match(sections, /\.gnu_debuglink/, `${name} names its debug file`);
      const id = readelf('-n', file).match(/Build ID: ([0-9a-f]{2})([0-9a-f]+)/);
      assert.ok(id, `${name} has a build id`);
      const debug = join(usr, 'lib', 'debug', '.build-id', id[1], `${id[2]}.debug`);
      assert.match(readelf('-S', debug), /\.debug_info/, `${name}'s debug info`);
      assert.ok(output.includes(debug.slice(stage.length)), `the install names ${debug}`);

      const header = readelf('-h', '-l', '-d', file);
      assert.match(header, /Type:\s+DYN/, `${name} is position-independent`);
      assert.match(header, /GNU_RELRO/, `${name} has read-only relocations`);
      assert.match(header, /\(BIND_NOW\)|\(FLAGS\)\s+BIND_NOW/, `${name} binds at start`);
      assert.match(header, /Flags: NOW PIE/, name);
    }
    // The relay stays a static program (no loader runs for it), and runs.
    const relay = join(home, 'quillmarch-hook');
    assert.doesNotMatch(readelf('-l', relay), /INTERP/);
    const runtime = mkdtempSync(join(tmpdir(), 'qm-install-run-'));
    const event = JSON.stringify({ session_id: 's', cwd: '/tmp', hook_event_name: 'Stop' });
    const relayed = spawnSync(relay, ['claude'], { input: event, env: { ...process.env, XDG_RUNTIME_DIR: runtime } });
    removeTree(runtime);
    assert.deepEqual([relayed.status, relayed.signal], [0, null], String(relayed.stderr));
    // The program's calls into the C library: stack protector and fortified functions.
    const symbols = readelf('--dyn-syms', join(home, 'quillmarch'));
    assert.match(symbols, /__stack_chk_fail/);
    assert.match(symbols, /__\w+_chk@/);
  });

  describe('the installed program', () => {
    const launcher = join(usr, 'bin', 'quillmarch');
    let program;
    let page;

    before(async () => {
      ({ program, page } = await startWithPage({ binary: launcher }));
    });

    after(async () => {
      page?.close();
      await program?.stop();
    });

    test('runs from there on the runtime installed beside it, with the relay beside it', async () => {
      const info = await page.evaluate(`qmShell.invoke('app_info', {})`);
      const version = execFileSync(launcher, ['--version'], { encoding: 'utf8' });
      assert.equal(version, `Quillmarch ${info.version}\n`);
      assert.equal(await page.evaluate(`qmShell.invoke('agent_hook_path', {})`), join(home, 'quillmarch-hook'));
      const maps = readFileSync(`/proc/${program.child.pid}/maps`, 'utf8');
      const engines = [...new Set(maps.match(/\S*libQt6WebEngineCore\.so\.6/g))];
      assert.deepEqual(engines, [join(home, 'lib', 'libQt6WebEngineCore.so.6')]);
      const title = await page.evaluate(`document.title`);
      assert.equal(title, 'Quillmarch');
    });
  });
});
