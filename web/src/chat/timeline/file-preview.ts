// Which attachments get a text preview, and reading one without ever holding more than the cap.
import { stripBidi } from '../markdown/parse';
import type { Attachment } from './message-types';

export const PREVIEW_MAX_BYTES = 524_288;

const EXTENSIONS = new Set(
  (
    'txt log md markdown diff patch json jsonc yaml yml toml ini cfg conf csv tsv xml html htm css scss js mjs cjs jsx ts tsx ' +
    'mts svelte vue py go rs java kt kts c h cc cpp hpp cs sh bash zsh ps1 psm1 bat cmd sql dockerfile gitignore gitattributes ' +
    'editorconfig env lock gradle swift rb php lua r tf'
  ).split(' '),
);
const PLAIN = new Set(['txt', 'log']);

/** The lower-cased text after the last dot; a name without one ("Dockerfile") is its own extension. */
export function extensionOf(filename: string): string {
  return filename.slice(filename.lastIndexOf('.') + 1).toLowerCase();
}

export function previewable(attachment: Pick<Attachment, 'filename' | 'size' | 'mime'>): boolean {
  if (!(attachment.size > 0 && attachment.size <= PREVIEW_MAX_BYTES)) return false;
  const mime = attachment.mime.toLowerCase();
  return EXTENSIONS.has(extensionOf(attachment.filename)) || mime.startsWith('text/') || mime.startsWith('application/json');
}

/** The code block's language: the extension, none for plain text and for names outside the list. */
export function previewLanguage(filename: string): string {
  const ext = extensionOf(filename);
  return EXTENSIONS.has(ext) && !PLAIN.has(ext) ? ext : '';
}

export function previewText(bytes: Uint8Array): string {
  return stripBidi(new TextDecoder('utf-8').decode(bytes)).replace(/\r\n?/g, '\n');
}

export class PreviewTooLarge extends Error {}

/**
 * Reads a response body up to the cap and stops the download as soon as it would pass it, so a
 * server that sends more than it announced costs at most the cap.
 */
export async function readCapped(response: Response, cap = PREVIEW_MAX_BYTES): Promise<Uint8Array> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > cap) throw new PreviewTooLarge();
  if (!response.body) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > cap) throw new PreviewTooLarge();
    return bytes;
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      await reader.cancel().catch(() => {});
      throw new PreviewTooLarge();
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}
