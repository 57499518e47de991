// The test's own desktop notification service (built with the program) on a D-Bus session: it
// records what it is asked (Notify, CloseNotification) and clicks a notification's buttons.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The service on the bus of `env`, once it owns the name: what it was asked, `until` and `click`. */
export async function startNotificationService(env = {}) {
  const binary = join(dirname(process.env.QM_BINARY ?? '.'), 'qm_notification_service');
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const calls = [];
  let buffer = '';
  child.stdout.on('data', (data) => {
    buffer += data;
    const lines = buffer.split('\n');
    buffer = lines.pop();
    for (const line of lines) calls.push(JSON.parse(line));
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const until = async (check, what, timeoutMs = 15000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = check();
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`${what} never came; the service saw ${JSON.stringify(calls)}`);
      await sleep(25);
    }
  };
  await until(() => calls.some((c) => c.call === 'ready'), 'the notification service');
  return {
    calls,
    until,
    notifies: () => calls.filter((c) => c.call === 'Notify'),
    closed: (id) => calls.some((c) => c.call === 'CloseNotification' && c.id === id),
    click: (id, key) => child.stdin.write(`action ${id} ${key}\n`),
    stop() {
      child.stdin.end();
      return exited;
    },
  };
}
