import { render, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { msg } from './fixtures/history';
import MessageExtras from './MessageExtras.svelte';

const pngHeader = (width: number, height: number) => {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  return bytes;
};

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('pictures in the timeline', () => {
  it("draws a picture only when its own header fits the budget, whatever size the server names", async () => {
    const files: Record<string, Uint8Array> = { '/files/small.png': pngHeader(640, 480), '/files/bomb.png': pngHeader(20_000, 20_000) };
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      const path = new URL(url, 'http://127.0.0.1').pathname;
      return new Response(files[path] ? (files[path].buffer as ArrayBuffer) : null, { status: files[path] ? 200 : 404 });
    });
    const picture = (id: string, name: string) => ({ id, filename: name, size: 48_685, mime: 'image/png', url: `/files/${name}`, thumbUrl: `/files/${name}`, width: 64, height: 48 });
    const message = msg('700', { attachments: [picture('1', 'small.png'), picture('2', 'bomb.png'), picture('3', 'gone.png')] });
    const { container } = render(MessageExtras, { message, onImage: () => {}, onReact: () => {} });
    // Nothing is handed to the decoder before the header is read.
    expect(container.querySelectorAll('img')).toHaveLength(0);
    await waitFor(() => expect(container.querySelectorAll('.pending')).toHaveLength(0));
    const images = [...container.querySelectorAll('img')];
    expect(images.map((img) => [img.alt, img.style.aspectRatio])).toEqual([['small.png', '640 / 480']]);
    // The bomb, and a file whose header could not be read, are offered as files to download.
    const cards = [...container.querySelectorAll('.file a[download]')].map((a) => a.getAttribute('download'));
    expect(cards).toEqual(['bomb.png', 'gone.png']);
    expect(fetched).toHaveLength(3);
  });
});
