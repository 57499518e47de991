// A picture's size in pixels as its own file states it, read from its first bytes before anything
// decodes it: the server's `width` and `height` are only what it was told, and a small file can
// unpack into gigabytes (a 48 KB PNG of 20,000 × 20,000 pixels). Above the budget a picture is
// never handed to the engine's decoder; it is offered as a file instead.

export interface PictureSize {
  width: number;
  height: number;
  /** Drawings (SVG) are drawn at the size shown, whatever size they name: 0 × 0 here. */
  vector?: true;
}

/** More pixels than this are not decoded: 40 megapixels are 160 MB once decoded. */
export const PIXEL_BUDGET = 40_000_000;
/** Bytes read at most to find the size; a JPEG's metadata before its frame header rarely passes this. */
export const PROBE_MAX_BYTES = 1_048_576;

/** The size, "more" while the bytes end before the header does, null for no readable picture. */
export type HeaderRead = PictureSize | 'more' | null;

const ascii = (bytes: Uint8Array, at: number, text: string): boolean => {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};
const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);

const sized = (width: number, height: number): PictureSize | null => (width > 0 && height > 0 ? { width, height } : null);

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function png(b: Uint8Array): HeaderRead {
  if (b.length < 24) return 'more';
  // The first chunk must be the image header, 13 bytes long.
  if (u32be(b, 8) !== 13 || !ascii(b, 12, 'IHDR')) return null;
  return sized(u32be(b, 16), u32be(b, 20));
}

function gif(b: Uint8Array): HeaderRead {
  if (b.length < 10) return 'more';
  return sized(u16le(b, 6), u16le(b, 8));
}

// Markers that stand alone, without a length: TEM and the restart markers.
const standalone = (marker: number) => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);
// Start-of-frame markers: C0 to CF but DHT (C4), JPG (C8) and DAC (CC).
const frameStart = (marker: number) => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

function jpeg(b: Uint8Array): HeaderRead {
  let at = 2;
  for (;;) {
    if (at >= b.length) return 'more';
    if (b[at] !== 0xff) return null;
    // Any number of fill bytes may stand before a marker.
    while (at < b.length && b[at] === 0xff) at++;
    if (at >= b.length) return 'more';
    const marker = b[at++];
    if (standalone(marker)) continue;
    // The image data or its end before any frame header: no size to read.
    if (marker === 0xd9 || marker === 0xda || marker === 0xd8 || marker === 0x00) return null;
    if (at + 2 > b.length) return 'more';
    const length = u16be(b, at);
    if (length < 2) return null;
    if (frameStart(marker)) {
      if (length < 8) return null;
      if (at + 7 > b.length) return 'more';
      return sized(u16be(b, at + 5), u16be(b, at + 3));
    }
    at += length;
  }
}

function webp(b: Uint8Array): HeaderRead {
  if (b.length < 16) return 'more';
  if (ascii(b, 12, 'VP8X')) {
    if (b.length < 30) return 'more';
    return sized(u24le(b, 24) + 1, u24le(b, 27) + 1);
  }
  if (ascii(b, 12, 'VP8L')) {
    if (b.length < 25) return 'more';
    if (b[20] !== 0x2f) return null;
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (ascii(b, 12, 'VP8 ')) {
    if (b.length < 30) return 'more';
    // A key frame's start code, then 14-bit width and height (the top two bits scale, not size).
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return sized(u16le(b, 26) & 0x3fff, u16le(b, 28) & 0x3fff);
  }
  return null;
}

function gifVersioned(b: Uint8Array): HeaderRead {
  if (b.length < 6) return 'more';
  return ascii(b, 4, '7a') || ascii(b, 4, '9a') ? gif(b) : null;
}

function riff(b: Uint8Array): HeaderRead {
  if (b.length < 12) return 'more';
  return ascii(b, 8, 'WEBP') ? webp(b) : null;
}

const FORMATS: [readonly number[], (bytes: Uint8Array) => HeaderRead][] = [
  [PNG, png],
  [[0x47, 0x49, 0x46, 0x38], gifVersioned],
  [[0xff, 0xd8], jpeg],
  [[0x52, 0x49, 0x46, 0x46], riff],
];

const XML_STARTS = ['<svg', '<?xml', '<!--', '<!doctype svg'];

/** An SVG drawing: its text begins, after a byte-order mark and blanks, as a drawing's does. */
function drawing(bytes: Uint8Array): HeaderRead {
  let at = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (at < bytes.length && (bytes[at] === 0x20 || bytes[at] === 0x09 || bytes[at] === 0x0a || bytes[at] === 0x0d)) at++;
  const head = new TextDecoder('latin1').decode(bytes.subarray(at, at + 14)).toLowerCase();
  if (XML_STARTS.some((start) => head.startsWith(start))) return { width: 0, height: 0, vector: true };
  return at === bytes.length || XML_STARTS.some((start) => start.startsWith(head)) ? 'more' : null;
}

/** Reads the size from the start of a PNG, GIF, JPEG or WebP file, or tells an SVG drawing. */
export function readPictureHeader(bytes: Uint8Array): HeaderRead {
  if (bytes.length > 0 && (bytes[0] === 0x3c || bytes[0] === 0xef || bytes[0] <= 0x20)) return drawing(bytes);
  let short = false;
  for (const [signature, read] of FORMATS) {
    const seen = Math.min(bytes.length, signature.length);
    if (!signature.slice(0, seen).every((byte, i) => bytes[i] === byte)) continue;
    if (seen === signature.length) return read(bytes);
    short = true;
  }
  return short ? 'more' : null;
}

/** Whether a picture of this size may be decoded. */
export function withinBudget(size: PictureSize | null, budget = PIXEL_BUDGET): size is PictureSize {
  return size !== null && (size.vector === true || size.width * size.height <= budget);
}

/**
 * Fetches no more of the file than its header needs and answers the size it states; null for a
 * file that cannot be read or is no picture this page can size.
 */
export async function probePicture(url: string, fetcher: typeof fetch = fetch, signal?: AbortSignal): Promise<PictureSize | null> {
  let response: Response;
  try {
    response = await fetcher(url, { signal, credentials: 'omit' });
  } catch {
    return null;
  }
  if (!response.ok || !response.body) return null;
  const reader = response.body.getReader();
  let bytes: Uint8Array = new Uint8Array(0);
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (value) {
        const joined = new Uint8Array(bytes.length + value.length);
        joined.set(bytes);
        joined.set(value, bytes.length);
        bytes = joined;
      }
      const read = readPictureHeader(bytes.subarray(0, PROBE_MAX_BYTES));
      if (read !== 'more') return read;
      if (done || bytes.length >= PROBE_MAX_BYTES) return null;
    }
  } catch {
    return null;
  } finally {
    reader.cancel().catch(() => {});
  }
}

const CACHE_LIMIT = 500;
const probes = new Map<string, Promise<PictureSize | null>>();
const known = new Map<string, PictureSize | null>();

/** `probePicture` once per address, for the pictures the page has seen lately. */
export function pictureSize(url: string, fetcher: typeof fetch = fetch): Promise<PictureSize | null> {
  let probe = probes.get(url);
  if (probe) {
    // Seen again: the newest end of the list.
    probes.delete(url);
  } else {
    probe = probePicture(url, fetcher).then((size) => {
      if (probes.has(url)) known.set(url, size);
      return size;
    });
  }
  probes.set(url, probe);
  if (probes.size > CACHE_LIMIT) {
    const oldest = probes.keys().next().value as string;
    probes.delete(oldest);
    known.delete(oldest);
  }
  return probe;
}

/** The size `pictureSize` found for the address, while the page still remembers it; undefined before. */
export function knownPictureSize(url: string): PictureSize | null | undefined {
  return known.get(url);
}
