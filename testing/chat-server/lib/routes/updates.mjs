// The release a test publishes: the manifest at "/updates/latest.json" directly under the server
// address and the files it points at under "/updates/", set through the control interface.
import { FileAnswer, fail } from '../http.mjs';

const FILE_NAME = /^[A-Za-z0-9._-]{1,100}$/;

export function registerUpdates(router, { store }) {
  router.add('GET', '/updates/latest.json', () => store.release?.manifest ?? fail(404, 'not_found'));
  router.add('GET', '/updates/{name}', ({ params }) => {
    const bytes = store.release?.files.get(params.name);
    if (!bytes) fail(404, 'not_found');
    return new FileAnswer(bytes, { 'Content-Type': 'application/octet-stream' });
  });
}

export function registerUpdatesControl(router, { store }) {
  // { manifest, files: { name: base64 } }; the manifest is served as given, however wrong.
  router.add('PUT', '/updates', ({ body }) => {
    if (typeof body?.manifest !== 'object' || body.manifest === null) fail(400, 'invalid_manifest');
    const files = new Map();
    for (const [name, base64] of Object.entries(body.files ?? {})) {
      if (!FILE_NAME.test(name) || typeof base64 !== 'string') fail(400, 'invalid_file');
      files.set(name, Buffer.from(base64, 'base64'));
    }
    store.release = { manifest: body.manifest, files };
  });
  router.add('DELETE', '/updates', () => {
    store.release = null;
  });
}
