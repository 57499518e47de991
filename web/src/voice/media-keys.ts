// The room media keys of end-to-end encrypted voice: obtaining a container's key for an epoch
// from this device's envelope, creating the first key, sharing it with devices that ask, rotating
// when the server asks, and telling the voice session about new epochs. Keys are sealed and opened
// only by the native side; they are never logged, in any form.
import { errorCode } from '../core/api-error';
import { rememberKeys } from '../core/known-keys';
import { HeldKeys, keyDigest } from './held-keys';

export interface Device {
  userId: string;
  deviceId: string;
  publicKey: string | null;
  hasEnvelope: boolean;
}

interface DeviceList {
  epoch: number;
  devices: Device[];
}

export interface KeyDeps {
  inShell: () => boolean;
  server: () => string;
  get: <T>(path: string) => Promise<T>;
  post: (path: string, body: unknown) => Promise<unknown>;
  open: (server: string, ciphertext: string) => Promise<string>;
  seal: (publicKey: string, mediaKey: string) => Promise<string>;
  newKey: () => Promise<string>;
  /** The known device keys of the current server, user id → Base64 keys, least recently seen first. */
  knownKeys: () => Record<string, string[]>;
  setKnownKeys: (next: Record<string, string[]>) => void;
  saveSettings: () => void;
  /** The signed-in user: their own devices are never someone else's new device. */
  ownUserId: () => string | null;
  userName: (userId: string) => string | null;
  newDeviceNotice: (name: string | null) => void;
  random: () => number;
}

export class KeyError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = 'KeyError';
  }
}

// A sealed media key is 80 bytes, 108 characters of Base64. A longer text is no envelope, and the
// native side would hold the UI thread decoding it.
export const ENVELOPE_TEXT_MAX = 108;
const DEADLINE_MS = 45_000;
const WAIT_MS = 5000;
const RING = 16;
const SILENT_ROTATION_CODES = new Set(['epoch_conflict', 'forbidden', 'rotation_not_pending']);
const CODE = /^[a-z][a-z0-9_]*$/;
const LOST_RACE = Symbol('lost race');

/** The key index of an epoch in the SDK's key ring. */
export const keyIndexOf = (epoch: number): number => ((epoch % RING) + RING) % RING;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function decodeKey(base64: string): Uint8Array {
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

// A native command's rejection is a text; a code-like one is passed on as the code.
async function native<T>(call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    throw new KeyError(typeof error === 'string' && CODE.test(error) ? error : 'unknown');
  }
}

const codeOf = (error: unknown): string => (error instanceof KeyError ? error.code : errorCode(error));

export class MediaKeyManager {
  // Keyed by server and container: another server could otherwise be served this one's key.
  private cache = new Map<string, Map<number, string>>();
  private latest = new Map<string, number>();
  private waiters = new Map<string, Set<() => void>>();
  private epochListeners: ((containerId: string, epoch: number) => void)[] = [];
  // Outlives the cache and `session_end`: a key held once is never accepted for another epoch or room.
  private held = new HeldKeys();

  constructor(private readonly deps: KeyDeps) {}

  /** Feeds the gateway's events in; `session_end` forgets every key. */
  handle(op: string, data: unknown): void {
    const d = (data ?? {}) as Record<string, unknown>;
    const container = typeof d.containerId === 'string' ? d.containerId : null;
    const epoch = typeof d.epoch === 'number' && Number.isInteger(d.epoch) && d.epoch >= 0 ? d.epoch : null;
    if (op === 'session_end') this.forget();
    else if (op === 'ready' && Array.isArray(d.pendingRotations)) {
      for (const c of d.pendingRotations) if (typeof c === 'string') void this.rotate(c);
    } else if (op === 'e2ee_key_available' && container && epoch !== null) this.wake(container, (e) => e === epoch);
    else if (op === 'e2ee_epoch_changed' && container && epoch !== null) this.epochChanged(container, epoch);
    else if (op === 'e2ee_rotate_request' && container) void this.rotate(container);
    else if (op === 'e2ee_key_request' && container && epoch !== null) {
      const ids = Array.isArray(d.deviceIds) ? d.deviceIds.filter((x): x is string => typeof x === 'string') : [];
      void this.answerRequest(container, epoch, ids);
    }
  }

  onEpochChanged(listener: (containerId: string, epoch: number) => void): () => void {
    this.epochListeners.push(listener);
    return () => (this.epochListeners = this.epochListeners.filter((l) => l !== listener));
  }

  latestEpoch(containerId: string): number {
    return this.latest.get(this.slot(containerId)) ?? 0;
  }

  /** The 32 bytes of the container's media key for `epoch`. */
  async key(containerId: string, epoch: number): Promise<Uint8Array> {
    const cached = this.cached(containerId, epoch);
    if (cached !== undefined) return decodeKey(cached);
    if (!this.deps.inShell()) throw new KeyError('device_key_missing');
    const deadline = Date.now() + DEADLINE_MS;
    // Losing the race to create the key means another device just posted it: fetch it at once,
    // but only once in a row, so that a server that keeps saying so cannot spin the loop.
    let lostRace = false;
    for (;;) {
      let code: string;
      try {
        return decodeKey(await this.fetchOwn(containerId, epoch));
      } catch (error) {
        code = codeOf(error);
      }
      let again = false;
      if (code === 'no_key_yet') {
        const created = await this.create(containerId, epoch);
        if (typeof created === 'string') return decodeKey(created);
        again = created === LOST_RACE && !lostRace;
      } else if (code !== 'envelope_missing' && code !== 'key_exists') {
        throw new KeyError(code);
      }
      lostRace = again;
      // Every way round the loop is bounded, a repeated "no_key_yet" included.
      if (Date.now() >= deadline) throw new KeyError('e2ee_key_timeout');
      if (again) continue;
      await this.waitForEnvelope(containerId, epoch, Math.min(WAIT_MS, deadline - Date.now()));
      if (this.latestEpoch(containerId) > epoch) throw new KeyError('epoch_superseded');
    }
  }

  /** Drops the cached key and obtains it again. */
  refresh(containerId: string, epoch: number): Promise<Uint8Array> {
    this.cache.get(this.slot(containerId))?.delete(epoch);
    return this.key(containerId, epoch);
  }

  private slot(containerId: string): string {
    return `${this.deps.server()}\n${containerId}`;
  }

  private binding(server: string, containerId: string, epoch: number): string {
    return `${server}\n${containerId}\n${epoch}`;
  }

  /** Caches a key this device made, binding it to its container and epoch first. */
  private hold(containerId: string, epoch: number, key: string): void {
    this.held.admit(keyDigest(key), this.binding(this.deps.server(), containerId, epoch));
    this.store(containerId, epoch, key);
  }

  private cached(containerId: string, epoch: number): string | undefined {
    return this.cache.get(this.slot(containerId))?.get(epoch);
  }

  // Caching epoch e keeps e − 1 (frames of the epoch before still arrive) and drops the older ones.
  private store(containerId: string, epoch: number, key: string): void {
    const slot = this.slot(containerId);
    const epochs = this.cache.get(slot) ?? new Map<number, string>();
    for (const old of epochs.keys()) if (old < epoch - 1) epochs.delete(old);
    epochs.set(epoch, key);
    this.cache.set(slot, epochs);
  }

  private raise(containerId: string, epoch: number): void {
    const slot = this.slot(containerId);
    if (epoch > (this.latest.get(slot) ?? 0)) this.latest.set(slot, epoch);
  }

  private forget(): void {
    this.cache.clear();
    this.latest.clear();
  }

  private async fetchOwn(containerId: string, epoch: number): Promise<string> {
    const server = this.deps.server();
    const answer = await this.deps.get<{ ciphertext: string; currentEpoch: number }>(`/e2ee/${encodeURIComponent(containerId)}/envelope?epoch=${epoch}`);
    const ciphertext: unknown = answer?.ciphertext;
    if (typeof ciphertext !== 'string' || ciphertext.length > ENVELOPE_TEXT_MAX) throw new KeyError('envelope_invalid');
    const key = await native(this.deps.open(server, ciphertext));
    const digest = keyDigest(key);
    if (server !== this.deps.server()) throw new KeyError('unknown');
    if (!this.held.admit(digest, this.binding(server, containerId, epoch))) {
      if (this.held.firstReport(digest)) console.warn('e2ee replayed key', containerId, epoch);
      throw new KeyError('envelope_invalid');
    }
    this.store(containerId, epoch, key);
    if (Number.isInteger(answer.currentEpoch)) this.raise(containerId, answer.currentEpoch);
    return key;
  }

  private devices(containerId: string): Promise<DeviceList> {
    return this.deps.get<DeviceList>(`/e2ee/${encodeURIComponent(containerId)}/devices`);
  }

  /** The new key; `LOST_RACE` when another device created it first; null when the epoch moved on. */
  private async create(containerId: string, epoch: number): Promise<string | typeof LOST_RACE | null> {
    const key = await native(this.deps.newKey());
    const list = await this.devices(containerId);
    if (list.epoch !== epoch) return null;
    const envelopes = await this.sealFor(key, list.devices);
    try {
      await this.deps.post(`/e2ee/${encodeURIComponent(containerId)}/envelopes`, { epoch, envelopes });
    } catch (error) {
      const code = codeOf(error);
      if (code === 'key_exists' || code === 'epoch_conflict') return LOST_RACE;
      throw new KeyError(code);
    }
    this.hold(containerId, epoch, key);
    return key;
  }

  private async sealFor(key: string, devices: Device[]): Promise<{ deviceId: string; ciphertext: string }[]> {
    this.checkNewDevices(devices);
    const sealed = await Promise.all(
      devices
        .filter((d) => typeof d.publicKey === 'string' && d.publicKey !== '')
        .map(async (d) => {
          try {
            return { deviceId: d.deviceId, ciphertext: await this.deps.seal(d.publicKey!, key) };
          } catch {
            return null; // a device whose key cannot be sealed to is left out
          }
        }),
    );
    return sealed.filter((e): e is { deviceId: string; ciphertext: string } => e !== null);
  }

  private checkNewDevices(devices: Device[]): void {
    const me = this.deps.ownUserId();
    const others = devices.filter((d): d is Device & { publicKey: string } => !!d.publicKey && d.userId !== me);
    const seen = rememberKeys(this.deps.knownKeys(), others);
    this.deps.setKnownKeys(seen.known);
    for (const userId of seen.newDeviceUsers) this.deps.newDeviceNotice(this.deps.userName(userId));
    if (seen.added) this.deps.saveSettings();
  }

  private waitForEnvelope(containerId: string, epoch: number, ms: number): Promise<void> {
    const key = `${this.slot(containerId)}:${epoch}`;
    return new Promise<void>((resolve) => {
      const waiters = this.waiters.get(key) ?? new Set();
      const done = () => {
        clearTimeout(timer);
        waiters.delete(done);
        if (waiters.size === 0) this.waiters.delete(key);
        resolve();
      };
      const timer = setTimeout(done, Math.max(0, ms));
      waiters.add(done);
      this.waiters.set(key, waiters);
    });
  }

  private wake(containerId: string, matches: (epoch: number) => boolean): void {
    const prefix = `${this.slot(containerId)}:`;
    for (const [key, waiters] of [...this.waiters]) {
      if (key.startsWith(prefix) && matches(Number(key.slice(prefix.length)))) for (const wake of [...waiters]) wake();
    }
  }

  private epochChanged(containerId: string, epoch: number): void {
    this.raise(containerId, epoch);
    this.wake(containerId, (waiting) => waiting < epoch);
    for (const listener of [...this.epochListeners]) listener(containerId, epoch);
  }

  private async answerRequest(containerId: string, epoch: number, deviceIds: string[]): Promise<void> {
    await sleep(150 + this.deps.random() * 1350);
    try {
      const own = this.cached(containerId, epoch) ?? (await this.fetchOwn(containerId, epoch));
      const list = await this.devices(containerId);
      if (list.epoch !== epoch) return;
      const wanted = list.devices.filter((d) => !d.hasEnvelope && (deviceIds.length === 0 || deviceIds.includes(d.deviceId)));
      if (wanted.length === 0) return;
      const envelopes = await this.sealFor(own, wanted);
      if (envelopes.length > 0) await this.deps.post(`/e2ee/${encodeURIComponent(containerId)}/envelopes`, { epoch, envelopes });
    } catch {
      // Answers to key requests never report anything.
    }
  }

  private async rotate(containerId: string): Promise<void> {
    if (!this.deps.inShell()) return;
    await sleep(300 + this.deps.random() * 2700);
    try {
      const list = await this.devices(containerId);
      const newEpoch = list.epoch + 1;
      const key = await native(this.deps.newKey());
      const envelopes = await this.sealFor(key, list.devices);
      await this.deps.post(`/e2ee/${encodeURIComponent(containerId)}/rotate`, { newEpoch, envelopes });
      this.hold(containerId, newEpoch, key);
    } catch (error) {
      const code = codeOf(error);
      if (!SILENT_ROTATION_CODES.has(code)) console.warn('e2ee rotate', code);
    }
  }
}
