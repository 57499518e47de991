import { fail } from '../http.mjs';

const SETTINGS_LIMIT = 65_536;

export function registerUsers(router, { store, publish }) {
  router.add('PUT', '/users/@me/settings', ({ auth, body }) => {
    const { user } = auth();
    if (typeof body !== 'object' || body === null || Array.isArray(body)) fail(400, 'invalid_settings');
    if (JSON.stringify(body).length > SETTINGS_LIMIT) fail(400, 'invalid_settings');
    store.settings.set(user.id, body);
    publish([user.id], 'settings_update', { settings: body });
  });
}
