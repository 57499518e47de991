// Which (server, container, epoch) each media key this page opened or made belongs to, remembered
// by a digest of the key, never the key itself, and in memory only. An envelope names neither its
// container nor its epoch, so a server could hand back a key of an earlier epoch after a rotation,
// or one room's key for another; a key already bound elsewhere is refused as a replay.

// Far more than the keys a page meets in a day (the cache keeps two epochs per container).
export const HELD_KEYS_MAX = 1024;

const K = Uint32Array.from(
  '428a2f98 71374491 b5c0fbcf e9b5dba5 3956c25b 59f111f1 923f82a4 ab1c5ed5 d807aa98 12835b01 243185be 550c7dc3 72be5d74 80deb1fe 9bdc06a7 c19bf174 e49b69c1 efbe4786 0fc19dc6 240ca1cc 2de92c6f 4a7484aa 5cb0a9dc 76f988da 983e5152 a831c66d b00327c8 bf597fc7 c6e00bf3 d5a79147 06ca6351 14292967 27b70a85 2e1b2138 4d2c6dfc 53380d13 650a7354 766a0abb 81c2c92e 92722c85 a2bfe8a1 a81a664b c24b8b70 c76c51a3 d192e819 d6990624 f40e3585 106aa070 19a4c116 1e376c08 2748774c 34b0bcb5 391c0cb3 4ed8aa4a 5b9cca4f 682e6ff3 748f82ee 78a5636f 84c87814 8cc70208 90befffa a4506ceb bef9a3f7 c67178f2'
    .split(' ')
    .map((h) => parseInt(h, 16)),
);
const rotr = (x: number, n: number) => (x >>> n) | (x << (32 - n));

/** SHA-256 of `data`, worked out here because the browser's digest is asynchronous only. */
export function sha256(data: Uint8Array): Uint8Array {
  const blocks = Math.ceil((data.length + 9) / 64);
  const padded = new Uint8Array(blocks * 64);
  padded.set(data);
  padded[data.length] = 0x80;
  new DataView(padded.buffer).setUint32(padded.length - 4, data.length * 8);
  const h = Uint32Array.from([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
  const w = new Uint32Array(64);
  const view = new DataView(padded.buffer);
  for (let block = 0; block < blocks; block++) {
    for (let i = 0; i < 16; i++) w[i] = view.getUint32(block * 64 + i * 4);
    for (let i = 16; i < 64; i++) {
      const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >>> 3);
      const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >>> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    let [a, b, c, d, e, f, g, k] = h;
    for (let i = 0; i < 64; i++) {
      const t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      [k, g, f, e, d, c, b, a] = [g, f, e, (d + t1) | 0, c, b, a, (t1 + t2) | 0];
    }
    [a, b, c, d, e, f, g, k].forEach((v, i) => (h[i] += v));
  }
  const out = new Uint8Array(32);
  h.forEach((v, i) => new DataView(out.buffer).setUint32(i * 4, v));
  padded.fill(0);
  w.fill(0);
  return out;
}

/** A digest of the Base64 key's bytes, so that what is remembered cannot be used as the key. */
export function keyDigest(base64: string): string {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const digest = sha256(bytes);
  bytes.fill(0);
  return btoa(String.fromCharCode(...digest));
}

export class HeldKeys {
  // Digest → the binding it was first seen for; oldest first, so the oldest go when full.
  private bindings = new Map<string, string>();
  private reported = new Set<string>();

  constructor(private readonly max = HELD_KEYS_MAX) {}

  /** Binds the digest to `binding` unless it is bound to another; answers whether it may be used. */
  admit(digest: string, binding: string): boolean {
    const bound = this.bindings.get(digest);
    if (bound !== undefined) return bound === binding;
    this.bindings.set(digest, binding);
    while (this.bindings.size > this.max) {
      const oldest = this.bindings.keys().next().value as string;
      this.bindings.delete(oldest);
      this.reported.delete(oldest);
    }
    return true;
  }

  /** Answers true the first time a replayed digest is reported, so each replay is logged once. */
  firstReport(digest: string): boolean {
    if (this.reported.has(digest) || !this.bindings.has(digest)) return false;
    this.reported.add(digest);
    return true;
  }
}
