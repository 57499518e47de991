// Attachment uploads, the stored files behind their unguessable addresses, and removing one
// attachment from a sent message.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { FileAnswer, fail } from '../http.mjs';
import { imageSize } from '../image-size.mjs';
import { PERM } from '../permissions.mjs';
import { TEXT_KINDS } from './channels.mjs';

const MIME = /^[a-z0-9][a-z0-9!#$&^_.+-]{0,126}\/[a-z0-9][a-z0-9!#$&^_.+-]{0,126}(\s*;\s*[a-z0-9_-]+=("[^"\r\n]*"|[^\s;"]+)){0,4}$/i;

function readFilename(header) {
  let filename;
  try {
    filename = decodeURIComponent(String(header ?? ''));
  } catch {
    fail(400, 'invalid_filename');
  }
  if (filename === '' || filename.length > 255 || /[\\/\u0000-\u001f]/.test(filename) || filename === '.' || filename === '..') {
    fail(400, 'invalid_filename');
  }
  return filename;
}

const readType = (header) => (typeof header === 'string' && MIME.test(header) ? header : 'application/octet-stream');

function sameKey(a, b) {
  const left = Buffer.from(a);
  const right = Buffer.from(b);
  return left.length === right.length && timingSafeEqual(left, right);
}

/**
 * Keeps a file behind an unguessable address and answers its record. The name is taken as given:
 * uploads check it first, seeding may plant any name a hostile server could send.
 */
export function storeAttachment(store, { channel, user, filename, contentType, bytes }) {
  const id = store.id();
  const key = randomBytes(16).toString('hex');
  const image = contentType.toLowerCase().startsWith('image/');
  const size = image ? imageSize(bytes) : null;
  const url = `/files/${id}/${key}/${encodeURIComponent(filename)}`;
  const record = {
    id,
    channelId: channel.id,
    uploaderId: user.id,
    filename,
    contentType,
    mime: contentType,
    size: bytes.length,
    url,
    thumbUrl: image ? url : null,
    width: size?.width ?? null,
    height: size?.height ?? null,
  };
  store.attachments.set(id, { record, key, bytes, channelId: channel.id, uploaderId: user.id, messageId: null });
  return record;
}

export function registerAttachments(router, { store, toChannel }) {
  router.add('POST', '/channels/{id}/attachments', async ({ auth, params, req, readRaw }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    if (!TEXT_KINDS.has(channel.kind)) fail(400, 'invalid_channel');
    if (!store.can(user, channel, PERM.send | PERM.attach)) fail(403, 'attach_denied');
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > store.limits.uploadBytes) fail(413, 'file_too_large');
    const bytes = await readRaw(store.limits.uploadBytes);
    const filename = readFilename(req.headers['x-filename']);
    return storeAttachment(store, { channel, user, filename, contentType: readType(req.headers['content-type']), bytes });
  }, { raw: true });

  router.add('DELETE', '/channels/{channelId}/messages/{messageId}/attachments/{id}', ({ auth, params }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.channelId);
    const message = store.messages.find(channel.id, params.messageId);
    if (!message || !message.attachments.some((a) => a.id === params.id)) fail(404, 'not_found');
    if (message.authorId !== user.id && !store.canModerate(user, channel)) fail(403, 'forbidden');
    message.attachments = message.attachments.filter((a) => a.id !== params.id);
    store.attachments.delete(params.id);
    toChannel(channel, 'attachment_delete', { channelId: channel.id, messageId: message.id, id: params.id });
  });
}

/** The files themselves: no sign-in (images and links load them), but the address holds a random key. */
export function registerFiles(router, { store }) {
  const serve = ({ params }) => {
    const stored = store.attachments.get(params.id);
    if (!stored || !sameKey(stored.key, params.key)) fail(404, 'not_found');
    const { contentType, filename } = stored.record;
    const inline = /^(image|text)\//i.test(contentType) || /^application\/json/i.test(contentType);
    return new FileAnswer(stored.bytes, {
      'Content-Type': contentType,
      'Content-Disposition': `${inline ? 'inline' : 'attachment'}; filename*=UTF-8''${encodeURIComponent(filename)}`,
      'X-Content-Type-Options': 'nosniff',
      // Uploaded files never run as pages of the server's origin.
      'Content-Security-Policy': "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; sandbox",
      'Cache-Control': 'private, max-age=31536000, immutable',
    });
  };
  router.add('GET', '/files/{id}/{key}', serve);
  router.add('GET', '/files/{id}/{key}/{name}', serve);
}
