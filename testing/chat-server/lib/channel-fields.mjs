// Reading and checking the fields of a space channel as clients create and edit them. Every channel
// carries the full set of its kind's settings, since clients replace a channel's settings wholesale.
import { ALL_PERMS } from './permissions.mjs';
import { fail, ID } from './http.mjs';

export const CHANNEL_KINDS = new Set(['text', 'voice', 'category']);

const DEFAULTS = {
  text: { topic: '', slowmode: 0, icon: '', overrides: [] },
  voice: { topic: '', userLimit: 0, mode: 'open', awayAfter: 0, audio: 'speech', icon: '', overrides: [] },
  category: { overrides: [] },
};

// An icon key; the empty key is the kind's default icon.
const ICON = /^[a-z0-9-]{0,32}$/;
const intIn = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

export const channelDefaults = (kind) => structuredClone(DEFAULTS[kind] ?? {});

function readOverrides(space, list) {
  if (!Array.isArray(list) || list.length > 100) fail(400, 'invalid_overrides');
  const seen = new Set();
  const kept = [];
  for (const entry of list) {
    const { roleId, allow, deny } = entry ?? {};
    const known = roleId === space.id || space.roles.some((r) => r.id === roleId);
    if (typeof roleId !== 'string' || !known || seen.has(roleId) || !intIn(allow, 0, ALL_PERMS) || !intIn(deny, 0, ALL_PERMS)) {
      fail(400, 'invalid_overrides');
    }
    seen.add(roleId);
    if (allow !== 0 || deny !== 0) kept.push({ roleId, allow, deny });
  }
  return kept;
}

// One reader per field: the check and the stored value; fields foreign to the kind are ignored.
const READERS = {
  topic: (v) => (typeof v === 'string' && v.length <= 1024 ? v : fail(400, 'invalid_channel')),
  slowmode: (v) => (intIn(v, 0, 21_600) ? v : fail(400, 'invalid_slowmode')),
  userLimit: (v) => (intIn(v, 0, 99) ? v : fail(400, 'invalid_user_limit')),
  mode: (v) => (v === 'open' || v === 'away' ? v : fail(400, 'invalid_mode')),
  awayAfter: (v) => (intIn(v, 0, 1440) ? v : fail(400, 'invalid_away_after')),
  audio: (v) => (['speech', 'high', 'music'].includes(v) ? v : fail(400, 'invalid_audio')),
  // Null, which older clients sent for the default, is kept as the empty key.
  icon: (v) => (v === null ? '' : typeof v === 'string' && ICON.test(v) ? v : fail(400, 'invalid_icon')),
};

/** The parent a channel may name: a category of the same space; "0", "" or null for none. */
function readParent(store, space, kind, value) {
  if (kind === 'category' || value === null || value === '0' || value === '') return null;
  const parent = typeof value === 'string' && ID.test(value) ? store.channels.get(value) : null;
  if (!parent || parent.spaceId !== space.id || parent.kind !== 'category') fail(400, 'invalid_channel');
  return parent.id;
}

/** The fields a create or an edit sets; `kind` is the channel's (new or existing) kind. */
export function readChannelFields(store, space, kind, body, { creating }) {
  const fields = {};
  if (creating || body.name !== undefined) {
    const name = typeof body.name === 'string' ? body.name.trim() : '';
    if (name === '' || name.length > 100) fail(400, 'invalid_name');
    fields.name = name;
  }
  if (body.parentId !== undefined) fields.parentId = readParent(store, space, kind, body.parentId);
  for (const key of Object.keys(DEFAULTS[kind])) {
    if (body[key] === undefined) continue;
    fields[key] = key === 'overrides' ? readOverrides(space, body[key]) : READERS[key](body[key]);
  }
  return fields;
}
