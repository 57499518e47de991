// A D-Bus session of its own, with no service started on demand, and a keyring daemon that a test
// starts and ends on it: the program then sees the Secret Service come and go.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const SECRETS = 'org.freedesktop.secrets';
const PASSWORD = 'qm-test-password';

function run(command, args, env) {
  return new Promise((resolve) => {
    execFile(command, args, { env: { ...process.env, ...env } }, (error, stdout) => resolve({ error, stdout }));
  });
}

/** Starts the bus in `folder`; answers the environment that points at it and its stop function. */
export async function privateSessionBus(folder) {
  mkdirSync(folder, { recursive: true });
  const config = join(folder, 'bus.conf');
  // No <servicedir>: nothing is activated on demand, so no keyring appears unless a test starts one.
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`,
  );
  const child = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    child.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

async function ownsSecrets(env) {
  const { stdout } = await run(
    'dbus-send',
    ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${SECRETS}`],
    env,
  );
  return /boolean true/.test(stdout);
}

async function until(check, what) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`${what} never came`);
}

/**
 * Starts an unlocked keyring on the bus of `env`, keeping its items under `home`, so that a later
 * start on the same folder finds them again; answers its stop function.
 */
export async function startKeyring(env, home) {
  const keyringEnv = { ...process.env, ...env, HOME: home, XDG_RUNTIME_DIR: home };
  const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets', `--control-directory=${join(home, 'keyring')}`], {
    env: keyringEnv,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.end(PASSWORD);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await until(() => ownsSecrets(env), 'the keyring on the bus');
  return async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    await exited;
    await until(async () => !(await ownsSecrets(env)), 'the keyring gone from the bus');
  };
}

/** The secret stored under `target` in the keyring of `env`; null when there is none. */
export async function lookupSecret(env, target) {
  const { error, stdout } = await run('secret-tool', ['lookup', 'target', target], env);
  return error ? null : stdout;
}
