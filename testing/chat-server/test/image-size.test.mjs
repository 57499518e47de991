import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { imageSize } from '../lib/image-size.mjs';

const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));
const be16 = (n) => [n >> 8, n & 255];
const be32 = (n) => [(n >>> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255];
const le16 = (n) => [n & 255, n >> 8];
const le24 = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255];

describe('image size', () => {
  const cases = [
    ['png', bytes([0x89], 'PNG\r\n\x1a\n', be32(13), 'IHDR', be32(1920), be32(1080), [8, 6, 0, 0, 0]), { width: 1920, height: 1080 }],
    ['gif', bytes('GIF89a', le16(320), le16(200), [0]), { width: 320, height: 200 }],
    // A JPEG whose frame header follows an APP0 segment.
    ['jpeg', bytes([0xff, 0xd8, 0xff, 0xe0], be16(4), [0, 0], [0xff, 0xc0], be16(17), [8], be16(600), be16(800), [3], new Array(12).fill(0)), { width: 800, height: 600 }],
    ['jpeg after a huffman table', bytes([0xff, 0xd8, 0xff, 0xc4], be16(4), [0, 0], [0xff, 0xc2], be16(17), [8], be16(2), be16(3), new Array(13).fill(0)), { width: 3, height: 2 }],
    ['webp extended', bytes('RIFF', [0, 0, 0, 0], 'WEBPVP8X', [10, 0, 0, 0], [0, 0, 0, 0], le24(4095), le24(2047)), { width: 4096, height: 2048 }],
    ['text', bytes('hello, this is no picture at all'), null],
    ['cut png', bytes([0x89], 'PNG\r\n\x1a\n', be32(13), 'IHDR', [1]), null],
    ['jpeg without a frame', bytes([0xff, 0xd8, 0xff, 0xe0], be16(4), [0, 0], [0x12, 0x34], new Array(10).fill(0)), null],
  ];
  for (const [name, input, expected] of cases) it(name, () => assert.deepEqual(imageSize(input), expected));
});
