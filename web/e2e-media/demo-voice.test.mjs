// The local demo's voice on a machine whose only network is loopback (an offline laptop):
// scripts/run-local starts the media server, the chat server double and the real program as
// `make run` does, the program given nothing of the engine switches the other media tests add but
// a fake microphone. A member registered with the printed invite signs in, clicks the demo's voice
// channel "Lounge" and is connected.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { inLoopbackOnlyNamespace } from '../../testing/livekit/media-server.mjs';
import { connectPage, freePort, removeTree } from '../../testing/program/lib/program.mjs';
import { clickVoice, signIn, watchVoiceLog } from './lib/program-voice.mjs';
import { toneWav } from './lib/voice-site.mjs';

const RUN_LOCAL = fileURLToPath(new URL('../../scripts/run-local', import.meta.url));
const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const PASSWORD = 'a long demo password';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

assert.ok(inLoopbackOnlyNamespace(), 'the demo voice check runs only through scripts/in-netns');
const home = mkdtempSync(join(tmpdir(), 'qm-demo-voice-'));
let demo;
let page;

after(() => {
  page?.close();
  if (demo) {
    try {
      process.kill(-demo.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  removeTree(home);
});

/** scripts/run-local as `make run` starts it; answers once it printed the demo's addresses. */
async function startDemo(debugPort) {
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = {
    ...process.env,
    QM_DEMO_DIR: join(home, 'demo'),
    QM_DEMO_PORT: '0',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    // Only a microphone: no switch that lets the engine reach loopback, as on a user's machine.
    QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${toneWav(440)}`,
    XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_CONFIG_HOME: join(home, 'config'),
    PULSE_SERVER: `unix:${process.env.XDG_RUNTIME_DIR}/pulse/native`,
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en',
    LC_ALL: '',
  };
  demo = spawn(RUN_LOCAL, [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  demo.stdout.on('data', (d) => (out += d));
  demo.stderr.on('data', (d) => (out += d));
  const printed = (label) => new RegExp(`^${label}: (\\S+)`, 'm').exec(out)?.[1];
  for (let i = 0; !(printed('Invite link') && printed('Media server')); i++) {
    if (demo.exitCode !== null || i === 600) throw new Error(`run-local printed no demo server with voice:\n${out}`);
    await sleep(100);
  }
  return { origin: printed('Demo server'), invite: printed('Invite link'), output: () => out };
}

describe('the local demo offline', () => {
  it('connects a registered member to the voice channel "Lounge"', { timeout: 180_000 }, async () => {
    const debugPort = await freePort();
    const run = await startDemo(debugPort);
    const body = { inviteCode: run.invite.split('/').pop(), username: 'demo.user', password: PASSWORD, deviceName: 'test', devicePublicKey: KEY };
    const registered = await fetch(`${run.origin}/api/v1/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    assert.equal(registered.status, 200);

    page = await connectPage(debugPort, 60_000);
    const voiceLog = [];
    await watchVoiceLog(page, voiceLog);
    await signIn(page, run.origin, 'demo.user', PASSWORD);
    await clickVoice(page, 'Quillmarch Demo', 'Lounge');
    const ended = () => voiceLog.find(({ line }) => /^voice (connected|join_failed)\b/.test(line));
    for (const deadline = Date.now() + 60_000; !ended() && Date.now() < deadline; ) await sleep(200);
    const log = voiceLog.map(({ line }) => line).join('\n');
    assert.match(ended()?.line ?? '', /^voice connected\b/, `${log}\n${run.output()}`);
  });
});
