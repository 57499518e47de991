// Pictures sent raw (a user's avatar, a space's icon): checked and kept with the uploads, so that
// the file route serves them; they belong to no channel or message.
import { randomBytes } from 'node:crypto';
import { fail } from './http.mjs';
import { imageSize } from './image-size.mjs';

export const IMAGE_BYTES = 5_242_880;
const IMAGE_TYPE = /^image\/(png|gif|jpeg|webp)$/i;

/** Reads the request's picture and keeps it; answers its server-relative address. */
export async function keepImage(store, { req, readRaw }, uploaderId, filename) {
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > IMAGE_BYTES) fail(413, 'file_too_large');
  const bytes = await readRaw(IMAGE_BYTES);
  const contentType = String(req.headers['content-type'] ?? '');
  if (!IMAGE_TYPE.test(contentType) || imageSize(bytes) === null) fail(400, 'invalid_image');
  const id = store.id();
  const key = randomBytes(16).toString('hex');
  const record = { id, filename, contentType, size: bytes.length, url: `/files/${id}/${key}` };
  store.attachments.set(id, { record, key, bytes, channelId: null, uploaderId, messageId: filename });
  return record.url;
}
