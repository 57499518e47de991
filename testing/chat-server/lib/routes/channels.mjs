import { randomBytes } from 'node:crypto';
import { fail, ID } from '../http.mjs';

export function registerChannels(router, { store }) {
  router.add('POST', '/channels/{id}/ack', ({ auth, params, body }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    const messageId = body?.messageId;
    if (typeof messageId !== 'string' || !ID.test(messageId)) fail(400, 'invalid_message');
    if (!store.readStates.has(user.id)) store.readStates.set(user.id, new Map());
    store.readStates.get(user.id).set(channel.id, messageId);
  });

  router.add('POST', '/channels/{id}/attachments', async ({ auth, params, req, origin, readRaw }) => {
    const { user } = auth();
    const channel = store.channelOf(user, params.id);
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > store.limits.uploadBytes) fail(413, 'file_too_large');
    const bytes = await readRaw(store.limits.uploadBytes);
    let filename;
    try {
      filename = decodeURIComponent(String(req.headers['x-filename'] ?? ''));
    } catch {
      fail(400, 'invalid_filename');
    }
    if (filename === '' || filename.length > 255 || /[\\/\u0000-\u001f]/.test(filename)) fail(400, 'invalid_filename');
    const id = store.id();
    const attachment = {
      id,
      channelId: channel.id,
      uploaderId: user.id,
      filename,
      contentType: String(req.headers['content-type'] ?? 'application/octet-stream'),
      size: bytes.length,
      url: `${origin}/files/${id}/${randomBytes(8).toString('hex')}`,
    };
    store.attachments.set(id, { ...attachment, bytes });
    return attachment;
  }, { raw: true });
}
