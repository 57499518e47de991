import { fail } from '../http.mjs';

const KINDS = new Set(['text', 'voice', 'category']);

export function registerSpaces(router, { store, publish }) {
  router.add('POST', '/spaces', ({ auth, body }) => {
    const { user } = auth();
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (name === '' || name.length > 100) fail(400, 'invalid_name');
    const layout = Array.isArray(body?.channels) ? body.channels : [];
    if (layout.length > store.caps.channelsPerSpace) fail(400, 'channel_limit');
    // A parent is the index of an earlier category entry of the same list.
    const parentOk = (c, i) => c.parent === undefined || c.parent === null || (Number.isInteger(c.parent) && c.parent >= 0 && c.parent < i && layout[c.parent].kind === 'category' && c.kind !== 'category');
    const entryOk = (c, i) => KINDS.has(c?.kind) && typeof c.name === 'string' && c.name.trim() !== '' && c.name.trim().length <= 100 && parentOk(c, i);
    if (!layout.every(entryOk)) fail(400, 'invalid_channel');
    const { space, channels } = store.createSpace(user, name, layout.map((c) => ({ kind: c.kind, name: c.name.trim(), parent: c.parent ?? null })));
    const answer = { space: store.spaceFor(space, user.id), channels };
    publish([user.id], 'space_create', answer);
    return answer;
  });

  router.add('GET', '/spaces/{id}/members', ({ auth, params }) => {
    const { user } = auth();
    const space = store.spaceOf(user, params.id);
    return [...space.members.keys()].map((userId) => store.memberOf(space, userId));
  });
}
