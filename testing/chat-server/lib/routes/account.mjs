// The signed-in user's own account: profile, picture, password, sessions and deletion.
import { fail } from '../http.mjs';
import { checkPassword, hashPassword, hashToken, passwordMatches } from '../store.mjs';
import { keepImage } from '../uploaded-image.mjs';

const USERNAME = /^[a-z0-9._]{3,32}$/;
const DISPLAY_MAX = 32;

export function registerAccount(router, { store, publish }) {
  // Everyone who sees the user hears the change, and the user's own other sessions too.
  const announce = (user, fields) => publish([user.id, ...store.audienceOf(user.id)], 'user_update', { id: user.id, ...fields });

  const endSession = (hash) => {
    store.sessions.delete(hash);
    store.onSessionEnd?.(hash);
  };
  const sessionsOf = (user) => [...store.sessions.entries()].filter(([, session]) => session.userId === user.id);

  // Not 401: that would read as a lost sign-in to the client.
  const confirmPassword = (user, password) => {
    if (typeof password !== 'string' || !passwordMatches(user.password, password)) fail(403, 'wrong_password');
  };

  router.add('PATCH', '/users/@me', ({ auth, body }) => {
    const { user } = auth();
    const changed = {};
    if (body?.displayName !== undefined) {
      const name = typeof body.displayName === 'string' ? body.displayName.trim() : '';
      if (name === '' || [...name].length > DISPLAY_MAX) fail(400, 'invalid_display_name');
      changed.displayName = name;
    }
    if (body?.username !== undefined) {
      const name = typeof body.username === 'string' ? body.username.trim().toLowerCase() : '';
      if (!USERNAME.test(name)) fail(400, 'invalid_username');
      if ([...store.users.values()].some((u) => u.id !== user.id && u.username === name)) fail(409, 'username_taken');
      changed.username = name;
    }
    Object.assign(user, changed);
    if (Object.keys(changed).length > 0) announce(user, changed);
    return changed;
  });

  router.add(
    'POST',
    '/users/@me/avatar',
    async ({ auth, req, readRaw }) => {
      const { user } = auth();
      user.avatarUrl = await keepImage(store, { req, readRaw }, user.id, 'avatar');
      announce(user, { avatarUrl: user.avatarUrl });
      return { avatarUrl: user.avatarUrl };
    },
    { raw: true },
  );

  router.add('DELETE', '/users/@me/avatar', ({ auth }) => {
    const { user } = auth();
    user.avatarUrl = null;
    announce(user, { avatarUrl: null });
  });

  router.add('POST', '/users/@me/password', ({ auth, body, token }) => {
    const { user } = auth();
    confirmPassword(user, body?.oldPassword);
    checkPassword(user.username, body?.newPassword);
    user.password = hashPassword(body.newPassword);
    if (body?.revokeOtherSessions === true) {
      for (const [hash] of sessionsOf(user)) if (hash !== hashToken(token)) endSession(hash);
    }
  });

  router.add('GET', '/users/@me/sessions', ({ auth, token }) => {
    const { user } = auth();
    const own = hashToken(token);
    return sessionsOf(user).map(([hash, s]) => ({ id: s.id, deviceName: s.deviceName, createdAt: s.createdAt, lastUsedAt: s.lastUsedAt, current: hash === own }));
  });

  router.add('DELETE', '/users/@me/sessions/{id}', ({ auth, params }) => {
    const { user } = auth();
    const found = sessionsOf(user).find(([, session]) => session.id === params.id);
    if (!found) fail(404, 'unknown_session');
    endSession(found[0]);
  });

  router.add('POST', '/users/@me/delete', ({ auth, body }) => {
    const { user } = auth();
    confirmPassword(user, body?.password);
    if ([...store.spaces.values()].some((space) => space.ownerId === user.id)) fail(409, 'owns_spaces');
    deleteAccount(user);
  });

  // What others keep of a deleted account is a nameless record, so old messages still have an author.
  function deleteAccount(user) {
    for (const space of store.spaces.values()) {
      if (!space.members.has(user.id)) continue;
      const audience = [...space.members.keys()];
      space.members.delete(user.id);
      publish(audience, 'member_remove', { spaceId: space.id, userId: user.id });
    }
    for (const [hash] of sessionsOf(user)) endSession(hash);
    for (const [id, device] of store.devices) if (device.userId === user.id) store.devices.delete(id);
    store.relationships.delete(user.id);
    for (const relations of store.relationships.values()) relations.delete(user.id);
    Object.assign(user, { username: '', displayName: '', avatarUrl: null, disabled: true, deleted: true });
  }
}
