// The demo's accounts on disk: users with their password hashes, devices, sign-ins (token hashes
// only), synced settings, presences, relationships, who belongs to the demo space, and the invite
// code. Everything else is seeded again at each start.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const VERSION = 1;
const SAVE_EVERY_MS = 1000;

const warn = (text) => process.stderr.write(`chat-server: ${text}\n`);

function snapshot(store, { code, space, seeded }) {
  const seedIds = new Set(seeded.people.map((p) => p.id));
  const users = [...store.users.values()].filter((u) => !seedIds.has(u.id));
  const ids = new Set(users.map((u) => u.id));
  const mine = (map) => [...map].filter(([userId]) => ids.has(userId));
  return {
    version: VERSION,
    inviteCode: code,
    users: users.map(({ password, ...user }) => ({
      ...user,
      password: { salt: password.salt.toString('base64'), hash: password.hash.toString('base64') },
    })),
    devices: [...store.devices.values()].filter((d) => ids.has(d.userId)),
    sessions: [...store.sessions].filter(([, s]) => ids.has(s.userId)).map(([tokenHash, s]) => ({ tokenHash, ...s })),
    settings: mine(store.settings),
    presences: mine(store.presences),
    relationships: mine(store.relationships).map(([userId, others]) => [userId, [...others]]),
    members: users.filter((u) => space.members.has(u.id)).map((u) => u.id),
  };
}

function readState(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    if (error.code !== 'ENOENT') warn(`cannot read ${path} (${error.message}); starting afresh`);
    return null;
  }
  try {
    const state = JSON.parse(text);
    const lists = ['users', 'devices', 'sessions', 'settings', 'presences', 'relationships', 'members'];
    if (state?.version !== VERSION || typeof state.inviteCode !== 'string' || lists.some((key) => !Array.isArray(state[key]))) {
      throw new Error('not a demo state of this version');
    }
    return state;
  } catch (error) {
    warn(`${path} is unusable (${error.message}); starting afresh`);
    return null;
  }
}

/**
 * Puts the saved accounts back beside the freshly seeded space. A state whose ids clash with the
 * seed (written by another version of it) is dropped whole: half an account is worse than none.
 */
export function restoreAccounts(store, path, { space }) {
  const state = readState(path);
  if (!state) return null;
  const taken = (id) => store.users.has(id) || store.spaces.has(id) || store.channels.has(id);
  if (state.users.some((u) => taken(u.id))) {
    warn(`${path} does not fit this demo seed; starting afresh`);
    return null;
  }
  let highest = store.nextId;
  const seen = (id) => {
    if (/^\d{1,20}$/.test(id ?? '') && BigInt(id) > highest) highest = BigInt(id);
  };
  for (const { password, ...user } of state.users) {
    store.users.set(user.id, { ...user, password: { salt: Buffer.from(password.salt, 'base64'), hash: Buffer.from(password.hash, 'base64') } });
    seen(user.id);
  }
  for (const device of state.devices) {
    store.devices.set(device.id, device);
    seen(device.id);
  }
  for (const { tokenHash, ...session } of state.sessions) {
    store.sessions.set(tokenHash, session);
    seen(session.id);
  }
  for (const [userId, value] of state.settings) store.settings.set(userId, value);
  for (const [userId, value] of state.presences) store.presences.set(userId, value);
  for (const [userId, others] of state.relationships) store.relationships.set(userId, new Map(others));
  for (const userId of state.members) if (store.users.has(userId)) store.addMember(space, store.users.get(userId));
  store.nextId = highest;
  return { inviteCode: state.inviteCode };
}

function writeState(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.tmp`;
  writeFileSync(temporary, text, { mode: 0o600 });
  renameSync(temporary, path);
}

/** Saves the accounts whenever they changed, checked once a second, and once more at stop. */
export function watchAccounts(store, path, context) {
  let written = null;
  const save = () => {
    const text = `${JSON.stringify(snapshot(store, context))}\n`;
    if (text === written) return;
    try {
      writeState(path, text);
      written = text;
    } catch (error) {
      warn(`cannot save ${path}: ${error.message}`);
    }
  };
  save();
  const timer = setInterval(save, SAVE_EVERY_MS);
  timer.unref();
  return {
    stop() {
      clearInterval(timer);
      save();
    },
  };
}
