// The test-facing side: scripted answers, refused connections, the request log and seeding.
import { registerSeedControl } from './control-seed.mjs';
import { fail } from './http.mjs';
import { ALL_PERMS } from './permissions.mjs';

export class Control {
  constructor() {
    this.reset();
  }

  reset() {
    this.answers = []; // scripted answers, first match wins: {method, path, status, body, raw, delay}
    this.refuseCount = 0;
    this.log = [];
  }

  /** Queues one scripted answer; without status only the delay applies and the real answer follows. */
  next(answer) {
    const { method = null, path = null, status = null, body, raw, delay = 0 } = answer ?? {};
    if (status !== null && (!Number.isInteger(status) || status < 200 || status > 599)) fail(400, 'invalid_status');
    if (!Number.isFinite(delay) || delay < 0 || delay > 60_000) fail(400, 'invalid_delay');
    this.answers.push({ method, path, status, body, raw, delay });
  }

  take(method, path) {
    const index = this.answers.findIndex((a) => (a.method === null || a.method === method) && (a.path === null || a.path === path));
    return index < 0 ? null : this.answers.splice(index, 1)[0];
  }

  record(entry) {
    this.log.push(entry);
    if (this.log.length > 1000) this.log.shift();
  }
}

export function registerControl(router, { control, store, gateway, newCode, toChannel, resetStore, restart }) {
  router.add('GET', '/log', () => control.log);
  router.add('DELETE', '/log', () => {
    control.log = [];
  });
  router.add('POST', '/next', ({ body }) => control.next(body));
  router.add('POST', '/refuse', ({ body }) => {
    const count = body?.count ?? 1;
    if (!Number.isInteger(count) || count < 0) fail(400, 'invalid_count');
    control.refuseCount = count;
  });
  // Down for `downMs`, then back on the same port with everything it held; starts once answered.
  router.add('POST', '/restart', ({ body, answered }) => {
    const downMs = body?.downMs ?? 0;
    if (!Number.isInteger(downMs) || downMs < 0 || downMs > 60_000) fail(400, 'invalid_delay');
    answered(() => restart(downMs));
  });
  router.add('POST', '/reset', () => {
    control.reset();
    resetStore();
  });
  router.add('PATCH', '/info', ({ body }) => {
    store.infoOverride = body?.raw ?? null;
    for (const key of ['name', 'version', 'signup']) if (typeof body?.[key] === 'string') store.info[key] = body[key];
    if (body?.minClientVersion === null || typeof body?.minClientVersion === 'string') store.minClientVersion = body.minClientVersion;
  });
  router.add('PATCH', '/limits', ({ body }) => {
    for (const key of ['messageChars', 'uploadBytes', 'spaceRoles']) if (Number.isInteger(body?.[key])) store.limits[key] = body[key];
    if (body?.invites === 'admins' || body?.invites === 'members') store.limits.invites = body.invites;
    for (const key of Object.keys(store.caps)) if (Number.isInteger(body?.[key]) && body[key] >= 0) store.caps[key] = body[key];
  });
  router.add('POST', '/users', ({ body }) => {
    const user = store.createUser(body ?? {});
    if (body?.disabled === true) user.disabled = true;
    return store.publicUser(user);
  });
  router.add('POST', '/spaces', ({ body }) => {
    const owner = store.users.get(body?.ownerId);
    if (!owner) fail(404, 'unknown_user');
    const { space, channels } = store.createSpace(owner, String(body?.name ?? 'Space'), body?.channels ?? [{ kind: 'text', name: 'general' }]);
    for (const id of body?.memberIds ?? []) store.addMember(space, store.users.get(id));
    if (Number.isInteger(body?.everyonePerms) && body.everyonePerms >= 0 && body.everyonePerms <= ALL_PERMS) space.everyonePerms = body.everyonePerms;
    return { space: store.publicSpace(space), channels };
  });
  router.add('POST', '/invites', ({ body }) => {
    const space = store.spaces.get(body?.spaceId);
    if (!space) fail(404, 'not_found');
    const invite = {
      code: typeof body?.code === 'string' ? body.code : newCode(),
      spaceId: space.id,
      creatorId: body?.creatorId ?? space.ownerId,
      byAdmin: body?.byAdmin === true,
      maxUses: body?.maxUses ?? 0,
      uses: body?.uses ?? 0,
      expiresAt: body?.expiresAt ?? null,
    };
    store.invites.set(invite.code, invite);
    return { code: invite.code };
  });
  router.add('POST', '/sessions', ({ body }) => {
    const user = store.users.get(body?.userId);
    if (!user) fail(404, 'unknown_user');
    if (typeof body?.token !== 'string' || body.token.length < 16) fail(400, 'invalid_token');
    store.seedSession(user, body.token);
  });
  registerGatewayControl(router, { store, gateway });
  registerSeedControl(router, { store, gateway, toChannel });
  router.add('POST', '/relationships', ({ body }) => {
    store.setRelation(body.userId, body.otherId, body.kind ?? null);
    if (body.mutual) store.setRelation(body.otherId, body.userId, body.kind ?? null);
  });
}

// Gateway hooks: misbehave on purpose, push any event, and read what clients sent.
function registerGatewayControl(router, { store, gateway }) {
  router.add('PATCH', '/gateway', ({ body }) => {
    if (typeof body?.withholdPongs === 'boolean') gateway.withholdPongs = body.withholdPongs;
    if (typeof body?.answerIdentify === 'boolean') gateway.answerIdentify = body.answerIdentify;
    const fields = body?.readyFields;
    if (fields === null || (typeof fields === 'object' && fields !== undefined && !Array.isArray(fields))) gateway.readyFields = fields;
  });
  router.add('POST', '/gateway/close', ({ body }) => {
    const code = body?.code;
    if (!Number.isInteger(code) || (code !== 1000 && (code < 3000 || code > 4999))) fail(400, 'invalid_code');
    gateway.closeAll(code, body?.userId ?? null);
  });
  router.add('POST', '/gateway/push', ({ body }) => {
    if (typeof body?.op !== 'string' || body.op === '') fail(400, 'invalid_op');
    gateway.push(body.op, body.d ?? null, body.userId ?? null);
  });
  router.add('POST', '/gateway/voice', ({ body }) => {
    const userId = body?.userId;
    if (!store.users.has(userId)) fail(404, 'unknown_user');
    const state = { ...(store.voiceStates.get(userId) ?? {}), userId, channelId: body?.channelId ?? null };
    store.voiceStates.set(userId, state);
    gateway.publish([userId, ...store.audienceOf(userId)], 'voice_state_update', state);
  });
  // Who is in which voice room, as the server counts it.
  router.add('GET', '/gateway/voice', () => [...store.voiceStates.values()].filter((v) => v.channelId !== null));
  router.add('GET', '/gateway/ops', () => gateway.ops);
  router.add('DELETE', '/gateway/ops', () => {
    gateway.ops = [];
  });
  router.add('GET', '/gateway/connections', () => gateway.describe());
}
