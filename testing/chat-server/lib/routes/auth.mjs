import { fail } from '../http.mjs';

function inviteForSignup(store, code) {
  const invite = typeof code === 'string' ? store.invites.get(code) : undefined;
  if (!invite) fail(404, 'invite_invalid');
  if (invite.expiresAt !== null && invite.expiresAt <= Date.now()) fail(410, 'invite_expired');
  if (invite.maxUses > 0 && invite.uses >= invite.maxUses) fail(410, 'invite_exhausted');
  return invite;
}

/** Whether an invite may create an account under the server's signup mode. */
export function inviteCreatesAccount(store, invite) {
  const mode = store.info.signup;
  return mode === 'invite' || (mode === 'admin' && invite.byAdmin);
}

export function useInvite(store, code) {
  const invite = inviteForSignup(store, code);
  invite.uses++;
  return invite;
}

export function registerAuth(router, { store, publish }) {
  router.add('POST', '/auth/login', ({ body }) => {
    const user = store.verifyLogin(body?.username, body?.password);
    const device = store.attachDevice(user, body ?? {});
    return { token: store.startSession(user, device), user: store.publicUser(user), device: { id: device.id } };
  });

  router.add('POST', '/auth/register', ({ body }) => {
    const invite = inviteForSignup(store, body?.inviteCode);
    if (!inviteCreatesAccount(store, invite)) fail(403, 'signup_restricted');
    if (typeof body?.displayName === 'string' && body.displayName.trim() === '') fail(400, 'invalid_display_name');
    // Checked before the account exists: a refused registration leaves nothing behind.
    store.checkDeviceKey(body?.devicePublicKey);
    const user = store.createUser(body);
    const device = store.attachDevice(user, body);
    const space = store.spaces.get(invite.spaceId);
    if (space) {
      store.addMember(space, user);
      publish([...space.members.keys()], 'member_add', { spaceId: space.id, ...store.memberOf(space, user.id) });
    }
    invite.uses++;
    return { token: store.startSession(user, device), user: store.publicUser(user), device: { id: device.id } };
  });

  router.add('POST', '/auth/logout', ({ auth, token }) => {
    auth();
    store.endSession(token);
  });
}
