import { describe, expect, it } from 'vitest';
import { PREVIEW_MAX_BYTES, PreviewTooLarge, previewLanguage, previewText, previewable, readCapped } from './file-preview';

describe('text previews', () => {
  it.each<[string, number, string, boolean]>([
    ['notes.TXT', 10, 'application/octet-stream', true],
    ['Dockerfile', 10, '', true],
    ['.gitignore', 10, '', true],
    ['data.bin', 10, 'text/plain; charset=utf-8', true],
    ['data.bin', 10, 'Application/JSON', true],
    ['photo.png', 10, 'image/png', false],
    ['empty.txt', 0, 'text/plain', false],
    ['big.log', PREVIEW_MAX_BYTES, 'text/plain', true],
    ['big.log', PREVIEW_MAX_BYTES + 1, 'text/plain', false],
    ['archive.tar.gz', 10, '', false],
  ])('%s of %i bytes (%s): %s', (filename, size, mime, expected) => {
    expect(previewable({ filename, size, mime })).toBe(expected);
  });

  it.each([
    ['main.rs', 'rs'],
    ['server.log', ''],
    ['readme.txt', ''],
    ['Dockerfile', 'dockerfile'],
    ['notes', ''],
  ])('%s is shown with the language "%s"', (filename, lang) => {
    expect(previewLanguage(filename)).toBe(lang);
  });

  it('drops direction overrides and normalises line ends', () => {
    expect(previewText(new TextEncoder().encode('a\r\nb\u202Ec\rd'))).toBe('a\nbc\nd');
  });

  it('stops reading once the body passes the cap, whatever was announced', async () => {
    let pulled = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        pulled++;
        controller.enqueue(new Uint8Array(1000));
      },
    });
    await expect(readCapped(new Response(body), 4500)).rejects.toBeInstanceOf(PreviewTooLarge);
    expect(pulled).toBeLessThanOrEqual(7);
    expect(Array.from(await readCapped(new Response('hello'), 5))).toEqual([104, 101, 108, 108, 111]);
  });
});
