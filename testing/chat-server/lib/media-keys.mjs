// End-to-end containers of voice rooms: per epoch, one envelope per device, each the room's media
// key sealed to that device. The double never sees a key; it only keeps and hands out envelopes,
// and rules on who may create the first key of an epoch and who may rotate.
import { fail } from './http.mjs';
import { PERM } from './permissions.mjs';

/** Direct channels whose calls are voice rooms of their own. */
export const CALL_KINDS = new Set(['dm', 'group_dm']);
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

export class MediaKeys {
  constructor(store) {
    this.store = store;
  }

  /** The channel's container, created at the first join. */
  containerOf(channel) {
    let container = this.store.mediaContainers.get(channel.id);
    if (!container) {
      container = { id: this.store.id(), channelId: channel.id, epoch: 0, keyed: new Set(), envelopes: new Map(), pendingRotation: false };
      this.store.mediaContainers.set(channel.id, container);
    }
    return container;
  }

  /** The container, when the user may be in its room. */
  open(user, containerId) {
    const container = [...this.store.mediaContainers.values()].find((c) => c.id === containerId);
    if (!container) fail(404, 'not_found');
    if (!this.mayEnter(user, this.store.channels.get(container.channelId))) fail(403, 'forbidden');
    return container;
  }

  mayEnter(user, channel) {
    if (!user || !channel || !this.store.canView(user, channel)) return false;
    return CALL_KINDS.has(channel.kind) || this.store.can(user, channel, PERM.connect);
  }

  /** Everyone who may be in the container's room. */
  audience(container) {
    const channel = this.store.channels.get(container.channelId);
    if (!channel) return [];
    return this.store.channelAudience(channel).filter((id) => this.mayEnter(this.store.users.get(id), channel));
  }

  devices(container) {
    const users = new Set(this.audience(container));
    return [...this.store.devices.values()]
      .filter((d) => users.has(d.userId) && d.publicKey)
      .map((d) => ({
        userId: d.userId,
        deviceId: d.id,
        publicKey: d.publicKey,
        hasEnvelope: container.envelopes.has(`${container.epoch}:${d.id}`),
        // The name the device signed in with, so that people comparing safety numbers can tell devices apart.
        deviceName: d.name,
      }));
  }

  /** This device's envelope of `epoch`; a missing one is asked of the room's other devices. */
  envelope(container, deviceId, epoch, askOthers) {
    if (!container.keyed.has(epoch)) fail(404, 'no_key_yet');
    const ciphertext = container.envelopes.get(`${epoch}:${deviceId}`);
    if (ciphertext === undefined) {
      askOthers(this.audience(container), { containerId: container.id, epoch, deviceIds: [deviceId] });
      fail(404, 'envelope_missing');
    }
    return { ciphertext, currentEpoch: container.epoch };
  }

  /**
   * Envelopes of the current epoch from `deviceId`: the first post of an epoch creates its key; later
   * ones come from devices that hold the key and share it. Returns the users who got an envelope.
   */
  share(container, deviceId, epoch, envelopes) {
    if (epoch !== container.epoch) fail(409, 'epoch_conflict');
    const valid = this.#valid(container, envelopes);
    const has = (id) => container.envelopes.has(`${epoch}:${id}`);
    // Once an epoch has its key, only a holder of it may share, and only with devices still
    // without one: a second creator (who seals to every device) loses and fetches the first key.
    if (container.keyed.has(epoch) && (!has(deviceId) || valid.some((e) => has(e.deviceId)))) fail(409, 'key_exists');
    container.keyed.add(epoch);
    this.#store(container, epoch, valid);
    return [...new Set(valid.map((e) => e.userId))];
  }

  /** A rotation the server asked for: the next epoch with its envelopes. */
  rotate(container, newEpoch, envelopes) {
    if (!container.pendingRotation) fail(409, 'rotation_not_pending');
    if (newEpoch !== container.epoch + 1) fail(409, 'epoch_conflict');
    const valid = this.#valid(container, envelopes);
    container.epoch = newEpoch;
    container.keyed.add(newEpoch);
    container.pendingRotation = false;
    this.#store(container, newEpoch, valid);
  }

  /** Containers waiting for a rotation that this user may carry out. */
  pendingFor(user) {
    return [...this.store.mediaContainers.values()].filter((c) => c.pendingRotation && this.mayEnter(user, this.store.channels.get(c.channelId))).map((c) => c.id);
  }

  #valid(container, envelopes) {
    if (!Array.isArray(envelopes) || envelopes.length === 0) fail(400, 'invalid_envelopes');
    const known = new Map(this.devices(container).map((d) => [d.deviceId, d.userId]));
    const seen = new Set();
    for (const e of envelopes) {
      if (typeof e?.deviceId !== 'string' || !known.has(e.deviceId) || seen.has(e.deviceId)) fail(400, 'invalid_envelopes');
      if (typeof e.ciphertext !== 'string' || !BASE64.test(e.ciphertext)) fail(400, 'invalid_envelopes');
      seen.add(e.deviceId);
    }
    return envelopes.map((e) => ({ ...e, userId: known.get(e.deviceId) }));
  }

  #store(container, epoch, envelopes) {
    for (const e of envelopes) container.envelopes.set(`${epoch}:${e.deviceId}`, e.ciphertext);
  }
}
