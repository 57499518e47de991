// The program's own built page in Debian's Chromium, as the benchmarks compare it: the tests' shell
// stand-in answers the start-up calls, and the calls a voice join needs from the native side (the
// device key, sealing and opening room keys) are answered here in node with libsodium's sealed
// boxes, as the native commands do. `memory_trim`, which the page asks for after a join, is handed
// to `onTrim`, so that the benchmark can trim the browser's tree the way the program trims its own.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeShell } from '../../web/e2e/lib/fake-shell.mjs';
import { waitUntil } from './load.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../web');
const sodium = createRequire(join(web, 'package.json'))('libsodium-wrappers');

const FORWARDED = ['device_key', 'e2ee_open', 'e2ee_seal', 'e2ee_new_key', 'memory_trim'];

/** Runs in the page before its scripts: the stand-in, with the forwarded calls sent to the binding. */
function forwardCalls(names) {
  const plain = window.qmShell.invoke;
  const waiting = new Map();
  let next = 0;
  window.__qmBenchAnswer = (id, ok, value) => {
    const call = waiting.get(id);
    waiting.delete(id);
    if (ok) call?.done(value);
    else call?.fail(new Error(value));
  };
  window.qmShell.invoke = (name, args) => {
    if (!names.includes(name)) return plain(name, args);
    window.__calls.push({ name, args, mounted: true });
    const id = ++next;
    return new Promise((done, fail) => {
      waiting.set(id, { done, fail });
      window.__qmBenchShell(JSON.stringify({ id, name, args: args ?? {} }));
    });
  };
}

const b64 = (bytes) => sodium.to_base64(bytes, sodium.base64_variants.ORIGINAL);
const unb64 = (text) => sodium.from_base64(text, sodium.base64_variants.ORIGINAL);

/**
 * Installs the stand-in on `page` (a DevTools session of the app's page) for the next loads, with
 * `settings`; the page then reloads. Answers once the reloaded page has its interface.
 */
export async function useProgramShell(page, { settings, onTrim = () => {} }) {
  await sodium.ready;
  const pair = sodium.crypto_box_keypair();
  const answer = {
    device_key: () => b64(pair.publicKey),
    e2ee_open: ({ ciphertext }) => b64(sodium.crypto_box_seal_open(unb64(ciphertext), pair.publicKey, pair.privateKey)),
    e2ee_seal: ({ publicKey, mediaKey }) => b64(sodium.crypto_box_seal(unb64(mediaKey), unb64(publicKey))),
    e2ee_new_key: () => b64(sodium.randombytes_buf(32)),
    memory_trim: () => (onTrim(), null),
  };
  page.listeners.add((message) => {
    if (message.method !== 'Runtime.bindingCalled' || message.params.name !== '__qmBenchShell') return;
    const { id, name, args } = JSON.parse(message.params.payload);
    let reply;
    try {
      reply = [true, answer[name](args)];
    } catch (error) {
      reply = [false, `${name}: ${error.message}`];
    }
    page.evaluate(`window.__qmBenchAnswer(${id}, ${reply.map((v) => JSON.stringify(v)).join(', ')})`).catch(() => {});
  });
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('Runtime.addBinding', { name: '__qmBenchShell' });
  const source = `(${fakeShell})(${JSON.stringify({ settings, session: null })}); (${forwardCalls})(${JSON.stringify(FORWARDED)});`;
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source });
  await page.send('Page.reload');
  // Mounted, with the settings it asked for: a form filled before that would be drawn anew.
  const mounted = () =>
    page
      .evaluate(`typeof window.__qmBenchAnswer === 'function' && document.readyState === 'complete' && (document.getElementById('app')?.childElementCount ?? 0) > 0 && window.__calls.some((c) => c.name === 'settings_load')`)
      .catch(() => false);
  await waitUntil(mounted, 15_000, { what: 'the page never came back after the reload' });
  await new Promise((r) => setTimeout(r, 500));
}
