import { describe, expect, it } from 'vitest';
import { PIXEL_BUDGET, PROBE_MAX_BYTES, probePicture, readPictureHeader, withinBudget } from './picture-size';

const bytes = (...parts: (number[] | string)[]) =>
  new Uint8Array(parts.flatMap((part) => (typeof part === 'string' ? [...part].map((c) => c.charCodeAt(0)) : part)));
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const be16 = (n: number) => [(n >> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >> 8) & 255];
const le24 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255];

const PNG_SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const png = (w: number, h: number, chunk = 'IHDR', length = 13) => bytes(PNG_SIG, be32(length), chunk, be32(w), be32(h), [1, 0, 0, 0, 0]);
const segment = (marker: number, body: number[]) => [0xff, marker, ...be16(body.length + 2), ...body];
const sof = (marker: number, w: number, h: number) => segment(marker, [8, ...be16(h), ...be16(w), 3, 1, 0x22, 0]);
const jfif = segment(0xe0, [...'JFIF'].map((c) => c.charCodeAt(0)).concat([0, 1, 1, 0, 0, 1, 0, 1, 0, 0]));
const exif = segment(0xe1, new Array(3000).fill(7));
const riff = (chunk: string, body: number[]) => bytes('RIFF', [0, 0, 0, 0], 'WEBP', chunk, [body.length, 0, 0, 0], body);
const vp8l = (w: number, h: number) => {
  const bits = ((w - 1) | ((h - 1) << 14)) >>> 0;
  return riff('VP8L', [0x2f, bits & 255, (bits >>> 8) & 255, (bits >>> 16) & 255, (bits >>> 24) & 255]);
};

describe('readPictureHeader', () => {
  const cases: [string, Uint8Array, unknown][] = [
    ['PNG', png(640, 480), { width: 640, height: 480 }],
    ['PNG of 20,000 × 20,000 (the bomb)', png(20_000, 20_000), { width: 20_000, height: 20_000 }],
    ['PNG cut inside its header', png(640, 480).subarray(0, 20), 'more'],
    ['PNG cut inside its signature', png(640, 480).subarray(0, 5), 'more'],
    ['PNG whose first chunk is no header', png(640, 480, 'IDAT'), null],
    ['PNG whose header has the wrong length', png(640, 480, 'IHDR', 12), null],
    ['PNG of no width', png(0, 480), null],
    ['PNG of 2^32 − 1 rows', png(1, 0xffffffff), { width: 1, height: 0xffffffff }],
    ['GIF89a', bytes('GIF89a', le16(300), le16(200), [0xf7, 0, 0]), { width: 300, height: 200 }],
    ['GIF87a', bytes('GIF87a', le16(1), le16(65535)), { width: 1, height: 65535 }],
    ['GIF of an unknown version', bytes('GIF88a', le16(300), le16(200)), null],
    ['GIF cut after its version', bytes('GIF89a', [44]), 'more'],
    ['JPEG after JFIF and Exif', bytes([0xff, 0xd8], jfif, exif, sof(0xc0, 4000, 3000)), { width: 4000, height: 3000 }],
    ['progressive JPEG behind fill bytes and tables', bytes([0xff, 0xd8, 0xff], segment(0xc4, [0, 1, 2]), [0xff], sof(0xc2, 1920, 1080)), { width: 1920, height: 1080 }],
    ['JPEG with a restart marker before its frame', bytes([0xff, 0xd8, 0xff, 0xd0], sof(0xc1, 8, 9)), { width: 8, height: 9 }],
    ['JPEG cut inside its Exif', bytes([0xff, 0xd8], jfif, exif).subarray(0, 1000), 'more'],
    ['JPEG cut inside its frame header', bytes([0xff, 0xd8], sof(0xc0, 4000, 3000)).subarray(0, 8), 'more'],
    ['JPEG whose scan comes before any frame', bytes([0xff, 0xd8], segment(0xda, [1, 2, 3]), sof(0xc0, 8, 8)), null],
    ['JPEG with a stray byte between segments', bytes([0xff, 0xd8], jfif, [0x00], sof(0xc0, 8, 8)), null],
    ['JPEG with a segment length below 2', bytes([0xff, 0xd8, 0xff, 0xe0, 0, 1]), null],
    ['JPEG frame of no height', bytes([0xff, 0xd8], sof(0xc0, 8, 0)), null],
    ['WebP VP8X', riff('VP8X', [0, 0, 0, 0, ...le24(16_383), ...le24(16_383)]), { width: 16_384, height: 16_384 }],
    ['WebP VP8L', vp8l(1000, 700), { width: 1000, height: 700 }],
    ['WebP VP8L without its signature byte', riff('VP8L', [0x2e, 0, 0, 0, 0]), null],
    ['WebP VP8', riff('VP8 ', [0x9d, 0x01, 0, 0x9d, 0x01, 0x2a, ...le16(800 | 0x4000), ...le16(600)]), { width: 800, height: 600 }],
    ['WebP VP8 without its start code', riff('VP8 ', [0, 0, 0, 1, 2, 3, ...le16(800), ...le16(600)]), null],
    ['WebP of an unknown chunk', riff('ALPH', [0, 0, 0, 0]), null],
    ['RIFF that is no WebP', bytes('RIFF', [0, 0, 0, 0], 'WAVEfmt '), null],
    ['SVG drawing', bytes('<svg xmlns="http://www.w3.org/2000/svg" width="99999" height="99999"/>'), { width: 0, height: 0, vector: true }],
    ['SVG behind a byte-order mark, blanks and an XML declaration', bytes([0xef, 0xbb, 0xbf], '\n  <?xml version="1.0"?><svg/>'), { width: 0, height: 0, vector: true }],
    ['SVG cut inside its first tag', bytes('  <?x'), 'more'],
    ['HTML', bytes('<html><body>'), null],
    ['text', bytes('hello there'), null],
    ['nothing yet', new Uint8Array(0), 'more'],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(readPictureHeader(input)).toEqual(expected);
  });
});

describe('withinBudget', () => {
  it('lets through the budget and no pixel more, and nothing of unknown size', () => {
    expect(withinBudget({ width: 8000, height: PIXEL_BUDGET / 8000 })).toBe(true);
    expect(withinBudget({ width: 8000, height: PIXEL_BUDGET / 8000 + 1 })).toBe(false);
    expect(withinBudget({ width: 20_000, height: 20_000 })).toBe(false);
    expect(withinBudget(null)).toBe(false);
    expect(withinBudget({ width: 0, height: 0, vector: true })).toBe(true);
  });
});

/** A response whose body hands out `chunks` one read at a time and records how far it was read. */
function streamed(chunks: Uint8Array[], status = 200) {
  const seen = { reads: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const chunk = chunks[seen.reads++];
      if (chunk) controller.enqueue(chunk);
      else controller.close();
    },
    cancel() {
      seen.cancelled = true;
    },
  }, { highWaterMark: 0 });
  const fetcher = (async () => new Response(body, { status })) as unknown as typeof fetch;
  return { seen, fetcher };
}

describe('probePicture', () => {
  it('stops reading once the header is in, even when it came in pieces', async () => {
    const header = png(20_000, 20_000);
    const { seen, fetcher } = streamed([header.subarray(0, 10), header.subarray(10), new Uint8Array(65_536), new Uint8Array(65_536)]);
    expect(await probePicture('http://x/p.png', fetcher)).toEqual({ width: 20_000, height: 20_000 });
    expect([seen.reads, seen.cancelled]).toEqual([2, true]);
  });

  it('gives up on a header that never ends, a failed answer and a failed request', async () => {
    const app = new Uint8Array([0xff, 0xe1, 0xfd, 0xec, ...new Array(65_000).fill(1)]);
    const endless = [new Uint8Array([0xff, 0xd8]), ...new Array(40).fill(app)];
    const { seen, fetcher } = streamed(endless);
    expect(await probePicture('http://x/p.jpg', fetcher)).toBeNull();
    expect((seen.reads - 1) * app.length).toBeLessThan(PROBE_MAX_BYTES + 2 * app.length);
    expect(await probePicture('http://x/p.png', streamed([png(1, 1)], 404).fetcher)).toBeNull();
    expect(await probePicture('http://x/p.png', (async () => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch)).toBeNull();
  });
});
