import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import { HeldKeys, keyDigest } from './held-keys';
import { type Device, ENVELOPE_TEXT_MAX, type KeyDeps, KeyError, MediaKeyManager, keyIndexOf } from './media-keys';

// 32 bytes, Base64: what the native side hands out as media keys.
const KEY_A = btoa('A'.repeat(32));
const KEY_B = btoa('B'.repeat(32));

type Route = (body?: unknown) => unknown;

function harness(routes: Record<string, Route> = {}) {
  const posts: [string, unknown][] = [];
  const notices: (string | null)[] = [];
  const keys = { known: {} as Record<string, string[]> };
  const answer = (path: string, body?: unknown) => {
    const route = routes[path] ?? routes[path.replace(/\?.*/, '')];
    if (!route) throw new ApiError('not_found', 404);
    const value = route(body);
    if (value instanceof ApiError) throw value;
    return value;
  };
  const deps: KeyDeps = {
    inShell: () => true,
    server: () => 'https://chat.example',
    get: async <T>(path: string) => answer(path) as T,
    post: async (path, body) => {
      posts.push([path, body]);
      return answer(path, body);
    },
    open: async (_server, ciphertext) => ciphertext.replace('sealed:', '').split('|')[1],
    seal: async (publicKey, key) => `sealed:${publicKey}|${key}`,
    newKey: async () => KEY_A,
    knownKeys: () => keys.known,
    setKnownKeys: (next) => {
      keys.known = next;
    },
    saveSettings: vi.fn(),
    ownUserId: () => 'me',
    userName: (id) => (id === 'bob' ? 'Bob' : null),
    newDeviceNotice: (name) => notices.push(name),
    random: () => 0,
  };
  return { manager: new MediaKeyManager(deps), deps, posts, notices, keys };
}

const envelope = (key: string, currentEpoch = 0) => ({ ciphertext: `sealed:pk|${key}`, currentEpoch });
const device = (userId: string, deviceId: string, publicKey: string | null = `pk-${deviceId}`, hasEnvelope = false): Device => ({ userId, deviceId, publicKey, hasEnvelope });
const missing = () => new ApiError('envelope_missing', 404);
const bytes = (key: string) => Array.from(atob(key), (c) => c.charCodeAt(0));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('obtaining a key', () => {
  it('opens this device envelope once and then answers from the cache', async () => {
    const get = vi.fn(() => envelope(KEY_B));
    const { manager } = harness({ '/e2ee/c1/envelope': get });
    expect(Array.from(await manager.key('c1', 0))).toEqual(bytes(KEY_B));
    await manager.key('c1', 0);
    expect(get).toHaveBeenCalledTimes(1);
  });

  it('the first member creates the key, sealed to every listed device with a key, its own included', async () => {
    const { manager, posts } = harness({
      '/e2ee/c1/envelope': () => new ApiError('no_key_yet', 404),
      '/e2ee/c1/devices': () => ({ epoch: 0, devices: [device('me', 'd1'), device('bob', 'd2'), device('eve', 'd3', null)] }),
      '/e2ee/c1/envelopes': () => undefined,
    });
    expect(Array.from(await manager.key('c1', 0))).toEqual(bytes(KEY_A));
    expect(posts).toEqual([
      ['/e2ee/c1/envelopes', { epoch: 0, envelopes: [{ deviceId: 'd1', ciphertext: `sealed:pk-d1|${KEY_A}` }, { deviceId: 'd2', ciphertext: `sealed:pk-d2|${KEY_A}` }] }],
    ]);
  });

  it.each(['key_exists', 'epoch_conflict'])('a second creator that loses with %s fetches the first key at once', async (lost) => {
    let created = false;
    const { manager } = harness({
      '/e2ee/c1/envelope': () => (created ? envelope(KEY_B) : new ApiError('no_key_yet', 404)),
      '/e2ee/c1/devices': () => ({ epoch: 0, devices: [device('me', 'd1')] }),
      '/e2ee/c1/envelopes': () => {
        created = true;
        return new ApiError(lost, 409);
      },
    });
    const key = manager.key('c1', 0);
    let got: number[] | null = null;
    void key.then((k) => (got = Array.from(k)));
    // No wait for an envelope: the other member's key is there already.
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual(bytes(KEY_B));
  });

  it('waits for an envelope, wakes on e2ee_key_available, and gives up after 45 s', async () => {
    let ready = false;
    const get = vi.fn(() => (ready ? envelope(KEY_B) : missing()));
    const { manager } = harness({ '/e2ee/c1/envelope': get });
    const first = manager.key('c1', 2);
    await vi.advanceTimersByTimeAsync(1000);
    ready = true;
    manager.handle('e2ee_key_available', { containerId: 'c1', epoch: 2 });
    expect(Array.from(await first)).toEqual(bytes(KEY_B));
    expect(get).toHaveBeenCalledTimes(2);

    ready = false;
    const never = manager.key('c1', 7).catch((e: KeyError) => e.code);
    await vi.advanceTimersByTimeAsync(44_999);
    expect(get.mock.calls.length).toBe(2 + 9);
    await vi.advanceTimersByTimeAsync(10);
    expect(await never).toBe('e2ee_key_timeout');
  });

  it('bounds a repeated no_key_yet whose device list names another epoch by the same deadline', async () => {
    const { manager } = harness({
      '/e2ee/c1/envelope': () => new ApiError('no_key_yet', 404),
      '/e2ee/c1/devices': () => ({ epoch: 3, devices: [] }),
    });
    const result = manager.key('c1', 0).catch((e: KeyError) => e.code);
    await vi.advanceTimersByTimeAsync(45_100);
    expect(await result).toBe('e2ee_key_timeout');
  });

  it('a rotation announced while waiting ends the wait with epoch_superseded and tells the listeners', async () => {
    const { manager } = harness({ '/e2ee/c1/envelope': missing });
    const heard: [string, number][] = [];
    manager.onEpochChanged((c, e) => heard.push([c, e]));
    const waiting = manager.key('c1', 3).catch((e: KeyError) => e.code);
    await vi.advanceTimersByTimeAsync(100);
    manager.handle('e2ee_epoch_changed', { containerId: 'c1', epoch: 4 });
    expect(await waiting).toBe('epoch_superseded');
    expect(heard).toEqual([['c1', 4]]);
    expect(manager.latestEpoch('c1')).toBe(4);
  });

  it.each([
    ['outside the shell', { inShell: () => false }, 'device_key_missing'],
    ['a server error', {}, 'forbidden'],
    ['a native text that is a code', { open: () => Promise.reject('envelope_invalid') }, 'envelope_invalid'],
    ['a native text that is prose', { open: () => Promise.reject('Something broke (os error 5)') }, 'unknown'],
  ])('fails with %s', async (_, override, code) => {
    const { manager, deps } = harness({ '/e2ee/c1/envelope': () => (code === 'forbidden' ? new ApiError('forbidden', 403) : envelope(KEY_B)) });
    Object.assign(deps, override);
    await expect(manager.key('c1', 0)).rejects.toMatchObject({ code });
  });

  it.each([
    ['one character too long', 'A'.repeat(ENVELOPE_TEXT_MAX + 1)],
    ['a megabyte', 'A'.repeat(1 << 20)],
    ['not a text', 42],
  ])('refuses an envelope that is %s without asking the native side', async (_, ciphertext) => {
    const { manager, deps } = harness({ '/e2ee/c1/envelope': () => ({ ciphertext, currentEpoch: 0 }) });
    const open = vi.fn(deps.open);
    deps.open = open;
    await expect(manager.key('c1', 0)).rejects.toMatchObject({ code: 'envelope_invalid' });
    expect(open).not.toHaveBeenCalled();
  });

  it('opens an envelope of exactly the sealed length', async () => {
    const { manager, deps } = harness({ '/e2ee/c1/envelope': () => ({ ciphertext: 'E'.repeat(ENVELOPE_TEXT_MAX), currentEpoch: 0 }) });
    deps.open = async () => KEY_A;
    expect(Array.from(await manager.key('c1', 0))).toEqual(bytes(KEY_A));
  });

  it('keeps the epoch before the newest and drops older ones; a server switch or sign-out never reuses a key', async () => {
    let server = 'https://chat.example';
    // Every server and epoch has a key of its own: one served twice would be a replay.
    const get = vi.fn((path: string) => envelope(btoa(`${path.split('=')[1]}@${server}`.padEnd(32)), 0));
    const { manager, deps } = harness();
    deps.get = async <T>(path: string) => get(path) as T;
    deps.server = () => server;
    for (const e of [3, 4, 5]) await manager.key('c1', e);
    get.mockClear();
    await manager.key('c1', 4);
    await manager.key('c1', 5);
    expect(get).not.toHaveBeenCalled();
    await manager.key('c1', 3);
    expect(get).toHaveBeenCalledTimes(1);
    server = 'https://other.example';
    await manager.key('c1', 5);
    expect(get).toHaveBeenCalledTimes(2);
    manager.handle('session_end', null);
    await manager.key('c1', 5);
    expect(get).toHaveBeenCalledTimes(3);
  });

  it.each([
    [3, 3],
    [19, 3],
    [16, 0],
    [0, 0],
  ])('epoch %d uses key index %d', (epoch, index) => {
    expect(keyIndexOf(epoch)).toBe(index);
  });
});

describe('a key served again for another room or epoch', () => {
  type Served = [container: string, epoch: number, key: string];

  afterEach(() => vi.restoreAllMocks());

  // Serves each (container, epoch) the key the case names; the last one is opened afresh.
  function serving(steps: Served[]) {
    const { manager, deps } = harness();
    const keys = new Map(steps.map(([c, e, key]) => [`${c}:${e}`, key]));
    deps.get = async <T>(path: string) => {
      const [, c, e] = /^\/e2ee\/([^/]+)\/envelope\?epoch=(\d+)$/.exec(path) ?? [];
      return envelope(keys.get(`${c}:${e}`) ?? KEY_A) as T;
    };
    return { manager, deps, keys };
  }

  async function outcome(before: Served[], last: Served): Promise<string> {
    const { manager, keys } = serving(before);
    for (const [c, e] of before) await manager.key(c, e);
    keys.set(`${last[0]}:${last[1]}`, last[2]);
    return manager.refresh(last[0], last[1]).then(
      (key) => (Array.from(key).join() === bytes(last[2]).join() ? 'accepted' : 'other key'),
      (error) => (error as KeyError).code,
    );
  }

  it.each<[string, Served[], Served, string]>([
    ['a fresh key', [], ['c1', 0, KEY_B], 'accepted'],
    ['the same key for the next epoch', [['c1', 4, KEY_B]], ['c1', 5, KEY_B], 'envelope_invalid'],
    ['an older epoch key after a rotation', [['c1', 4, KEY_A], ['c1', 5, KEY_B]], ['c1', 6, KEY_A], 'envelope_invalid'],
    ['the same key for another room', [['c1', 0, KEY_B]], ['c2', 0, KEY_B], 'envelope_invalid'],
    ['the same key re-opened for its room and epoch', [['c1', 3, KEY_B]], ['c1', 3, KEY_B], 'accepted'],
  ])('%s', async (_, before, last, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await outcome(before, last)).toBe(expected);
  });

  it('binds the keys this device makes too, keeps the first binding, and logs each replay once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { manager, deps, keys } = serving([['c2', 0, KEY_A]]);
    deps.get = ((get) => async <T>(path: string) => (path.endsWith('/devices') ? ({ epoch: 4, devices: [device('me', 'd1')] } as T) : get<T>(path)))(deps.get);
    deps.post = async () => undefined;
    manager.handle('e2ee_rotate_request', { containerId: 'c1' });
    await vi.advanceTimersByTimeAsync(300);
    // The rotation made KEY_A the key of c1, epoch 5; the server hands it out for c2.
    for (let i = 0; i < 3; i++) await expect(manager.key('c2', 0)).rejects.toMatchObject({ code: 'envelope_invalid' });
    expect(Array.from(await manager.refresh('c1', 5))).toEqual(bytes(KEY_A));
    keys.set('c2:0', KEY_B);
    expect(Array.from(await manager.key('c2', 0))).toEqual(bytes(KEY_B));
    expect(warn.mock.calls).toEqual([['e2ee replayed key', 'c2', 0]]);
  });

  it('forgets the oldest bindings past its bound', () => {
    const held = new HeldKeys(2);
    for (const digest of ['a', 'b', 'c']) expect(held.admit(digest, `room ${digest}`)).toBe(true);
    expect([held.admit('b', 'other'), held.admit('c', 'other'), held.admit('a', 'other')]).toEqual([false, false, true]);
  });

  it('remembers a digest of the key, never the key', () => {
    expect(keyDigest(btoa('abc'))).toBe('ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=');
    expect(keyDigest(KEY_A)).not.toContain(KEY_A.slice(0, 8));
  });
});

describe('sharing and rotating', () => {
  it('answers a key request after its delay, only for the requested devices without an envelope', async () => {
    const { manager, posts } = harness({
      '/e2ee/c1/envelope': () => envelope(KEY_B),
      '/e2ee/c1/devices': () => ({ epoch: 0, devices: [device('me', 'd1', 'pk1', true), device('bob', 'd2'), device('bob', 'd3')] }),
      '/e2ee/c1/envelopes': () => undefined,
    });
    manager.handle('e2ee_key_request', { containerId: 'c1', epoch: 0, deviceIds: ['d2'] });
    await vi.advanceTimersByTimeAsync(149);
    expect(posts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts).toEqual([['/e2ee/c1/envelopes', { epoch: 0, envelopes: [{ deviceId: 'd2', ciphertext: `sealed:pk-d2|${KEY_B}` }] }]]);
  });

  it('rotates when asked and caches the new epoch; lost races are silent, other codes warn', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer: ApiError | undefined;
    const { manager, posts } = harness({
      '/e2ee/c1/devices': () => ({ epoch: 4, devices: [device('me', 'd1')] }),
      '/e2ee/c1/rotate': () => answer,
    });
    manager.handle('e2ee_rotate_request', { containerId: 'c1' });
    await vi.advanceTimersByTimeAsync(300);
    expect(posts).toEqual([['/e2ee/c1/rotate', { newEpoch: 5, envelopes: [{ deviceId: 'd1', ciphertext: `sealed:pk-d1|${KEY_A}` }] }]]);
    expect(Array.from(await manager.key('c1', 5))).toEqual(bytes(KEY_A));
    for (const code of ['epoch_conflict', 'forbidden', 'rotation_not_pending', 'rate_limited']) {
      answer = new ApiError(code, 409);
      manager.handle('ready', { pendingRotations: ['c1'] });
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(warn.mock.calls).toEqual([['e2ee rotate', 'rate_limited']]);
  });

  it('notices a known user with a new device once, never a first key, and keeps 20 keys a user', async () => {
    const { manager, notices, keys, deps } = harness({
      '/e2ee/c1/envelope': () => envelope(KEY_B),
      '/e2ee/c1/envelopes': () => undefined,
    });
    const devices: Device[] = [device('bob', 'b1')];
    deps.get = async <T>(path: string) => (path.includes('/devices') ? { epoch: 0, devices } : envelope(KEY_B)) as T;
    const ask = async () => {
      manager.handle('e2ee_key_request', { containerId: 'c1', epoch: 0, deviceIds: [] });
      await vi.advanceTimersByTimeAsync(150);
    };
    await ask();
    expect([notices, keys.known.bob]).toEqual([[], ['pk-b1']]);
    devices.push(device('bob', 'b2'), device('me', 'm2'), device('zed', 'z1'));
    await ask();
    await ask();
    expect(notices).toEqual(['Bob']);
    expect(keys.known).toEqual({ bob: ['pk-b1', 'pk-b2'], zed: ['pk-z1'] });
    const old = Array.from({ length: 20 }, (_, i) => `old${i}`);
    keys.known.bob = [...old];
    await ask();
    expect(keys.known.bob).toEqual([...old.slice(2), 'pk-b1', 'pk-b2']);
    expect(deps.saveSettings).toHaveBeenCalledTimes(3);
  });

  it('moves the users of each sighting to the recent end of the known keys', async () => {
    const { manager, keys, deps } = harness({ '/e2ee/c1/envelope': () => envelope(KEY_B), '/e2ee/c1/envelopes': () => undefined });
    keys.known = { u_old: ['pk-o'], u_seen: ['pk-s1'], u_other: ['pk-x'] };
    const devices = [device('u_seen', 's1'), device('u_new', 'n1')];
    deps.get = async <T>(path: string) => (path.includes('/devices') ? { epoch: 0, devices } : envelope(KEY_B)) as T;
    manager.handle('e2ee_key_request', { containerId: 'c1', epoch: 0, deviceIds: [] });
    await vi.advanceTimersByTimeAsync(150);
    expect(Object.keys(keys.known)).toEqual(['u_old', 'u_other', 'u_seen', 'u_new']);
  });

});
