import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaKeyManager, type Device } from '../voice/media-keys';
import { boundKnownKeys } from './known-keys';
import { defaultServerEntry, defaultSettings } from './settings-check';
import { onSettingsSaveRefused, saveSettings, serverEntry, settings, useSettingsStorage } from './settings.svelte';

// What the native side accepts: the text is stored only up to this many bytes.
const NATIVE_LIMIT = 262_144;
const SERVER = 'https://chat.example';
const KEY = btoa('K'.repeat(32));

// A Base64 device key of 44 characters, distinct per number.
const publicKey = (n: number) => btoa(`device-key-${String(n).padStart(21, '0')}`);
const userId = (n: number) => String(100_000_000_000_000_000n + BigInt(n));

let stored: string[];
let refused: string[];

beforeEach(() => {
  vi.useFakeTimers();
  stored = [];
  refused = [];
  Object.assign(settings, defaultSettings(), { server: SERVER });
  useSettingsStorage({
    enabled: true,
    load: async () => '{}',
    save: async (json) => {
      if (new TextEncoder().encode(json).length > NATIVE_LIMIT) throw 'invalid_settings';
      stored.push(json);
    },
  });
  onSettingsSaveRefused((reason) => refused.push(reason));
});
afterEach(() => vi.useRealTimers());

function manager(devices: () => Device[]) {
  return new MediaKeyManager({
    inShell: () => true,
    server: () => SERVER,
    get: async <T>() => ({ epoch: 0, devices: devices() }) as T,
    post: async () => undefined,
    open: async () => KEY,
    seal: async (pk) => `sealed:${pk}`,
    newKey: async () => KEY,
    knownKeys: () => serverEntry().knownKeys,
    setKnownKeys: (next) => {
      serverEntry().knownKeys = next;
    },
    saveSettings,
    ownUserId: () => 'me',
    userName: () => null,
    newDeviceNotice: () => {},
    random: () => 0,
  });
}

async function rotate(keys: MediaKeyManager) {
  keys.handle('e2ee_rotate_request', { containerId: 'c1' });
  await vi.advanceTimersByTimeAsync(300);
  await vi.advanceTimersByTimeAsync(400);
}

describe('known device keys on a large server', () => {
  it.each([
    ['4 000 members with one device each', 4000, 1],
    ['400 members with 20 devices each', 400, 20],
  ])('a rotation for %s leaves the settings savable, and a later change is stored', async (_, users, perUser) => {
    const devices = Array.from({ length: users * perUser }, (_, i) => ({ userId: userId(i % users), deviceId: `d${i}`, publicKey: publicKey(i), hasEnvelope: false }));
    await rotate(manager(() => devices));
    expect(refused).toEqual([]);
    const last = stored.at(-1)!;
    expect(last.length).toBeLessThan(NATIVE_LIMIT * 0.6);
    // The most recently seen members are the ones remembered.
    const known = JSON.parse(last).servers[SERVER].knownKeys;
    expect(known[userId(users - 1)]).toHaveLength(perUser);
    settings.theme = 'dark';
    saveSettings();
    await vi.advanceTimersByTimeAsync(400);
    expect(JSON.parse(stored.at(-1)!).theme).toBe('dark');
  });

  it('a settings file loaded over the limit is trimmed by its next save', async () => {
    const known = Object.fromEntries(Array.from({ length: 4000 }, (_, i) => [userId(i), [publicKey(i)]]));
    settings.servers = { [SERVER]: { ...defaultServerEntry(), knownKeys: known } };
    expect(JSON.stringify(settings).length).toBeGreaterThan(NATIVE_LIMIT);
    settings.compact = true;
    saveSettings();
    await vi.advanceTimersByTimeAsync(400);
    expect(refused).toEqual([]);
    expect(JSON.parse(stored[0]).compact).toBe(true);
  });
});

describe('boundKnownKeys', () => {
  const entry = (users: string[]) => ({ ...defaultServerEntry(), knownKeys: Object.fromEntries(users.map((u) => [u, [publicKey(0)]])) });
  // One user with one key takes `"u1":["<44>"],` = 2 + 6 + 47 bytes here.
  const oneUser = 'u1'.length + 6 + 47;

  it.each([
    ['keeps everything within the budget', 4 * oneUser, { a: ['u1', 'u2'], b: ['u3', 'u4'] }, false],
    ['forgets other servers first, least recently seen first', 3 * oneUser, { a: ['u2'], b: ['u3', 'u4'] }, true],
    ['then the current server, least recently seen first', oneUser, { a: [], b: ['u4'] }, true],
  ])('%s', (_, budget, left, changed) => {
    const servers = { a: entry(['u1', 'u2']), b: entry(['u3', 'u4']) };
    expect(boundKnownKeys(servers, 'b', budget)).toBe(changed);
    expect({ a: Object.keys(servers.a.knownKeys), b: Object.keys(servers.b.knownKeys) }).toEqual(left);
  });
});

describe('a refused save', () => {
  it('is logged every time, told to the user once until a save succeeds again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer: string | null = 'No space left on device (os error 28)';
    useSettingsStorage({ enabled: true, load: async () => '{}', save: async (json) => (answer === null ? stored.push(json) : Promise.reject(answer)) });
    const change = async () => {
      settings.compact = !settings.compact;
      saveSettings();
      await vi.advanceTimersByTimeAsync(400);
    };
    await change();
    await change();
    expect(refused).toEqual(['No space left on device (os error 28)']);
    expect(warn.mock.calls).toEqual([
      ['settings save refused', 'No space left on device (os error 28)'],
      ['settings save refused', 'No space left on device (os error 28)'],
    ]);
    answer = null;
    await change();
    answer = 'invalid_settings';
    await change();
    expect(refused).toEqual(['No space left on device (os error 28)', 'invalid_settings']);
    warn.mockRestore();
  });
});
