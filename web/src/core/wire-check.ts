// Records from the chat server, checked once where they enter the store (as times are): past that
// point names are strings, counts and positions finite numbers, lists lists and ids digit strings,
// so no view or derived value can trip over what a faulty or hostile server sent. A field that fails
// its check is left out (or takes its default) and the record is kept; a record without its ids is
// dropped. Fields the page does not read pass unchanged.
import { isId } from './ids';
import { isObject, type Obj } from './store-types';

/** Longer texts are cut: no name, topic or address of a real server comes near this. */
export const MAX_TEXT = 4096;

const BAD = Symbol('unusable');
type Check = (value: unknown) => unknown;

export interface Shape {
  name: string;
  fields: Record<string, Check>;
  /** Fields without which the record is no record. */
  required: readonly string[];
  /** Values a full record takes in place of a missing or unusable field. */
  defaults?: Readonly<Obj>;
}

// Each kind of fault is logged once per page life: a server that repeats it would otherwise flood
// the log with one line per value per event.
const reported = new Set<string>();
let warn: (where: string) => void = (where) => console.warn('server value dropped', where);

/** Replaces the logger (tests) and forgets what was reported. */
export function setWireWarn(next: (where: string) => void): void {
  warn = next;
  reported.clear();
}

function report(where: string): void {
  if (reported.has(where)) return;
  reported.add(where);
  warn(where);
}

const text: Check = (v) => (typeof v !== 'string' ? BAD : v.length > MAX_TEXT ? v.slice(0, MAX_TEXT) : v);
const orNull =
  (check: Check): Check =>
  (v) =>
    v === null ? null : check(v);
const finite: Check = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : BAD);
const count: Check = (v) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : BAD);
// Permission bits: a number, or the decimal text a server may send for values past 2^53.
const bits: Check = (v) => (typeof v === 'number' ? count(v) : typeof v === 'string' && /^[0-9]{1,20}$/.test(v) ? v : BAD);
const flag: Check = (v) => (typeof v === 'boolean' ? v : BAD);
const id: Check = (v) => (isId(v) ? v : BAD);
const ids: Check = (v) => (Array.isArray(v) ? v.filter(isId) : BAD);
const objects: Check = (v) => (Array.isArray(v) ? v.filter(isObject) : BAD);
const nested =
  (shape: Shape): Check =>
  (v) =>
    checkRecord(shape, v) ?? BAD;
const listOf =
  (shape: Shape): Check =>
  (v) => {
    if (!Array.isArray(v)) return BAD;
    const out: Obj[] = [];
    for (const item of v) {
      const checked = checkRecord(shape, item);
      if (checked) out.push(checked);
    }
    return out;
  };

/** Checks the known fields of a server object; unusable ones are left out (or defaulted). */
function checkFields(shape: Shape, value: Obj, useDefaults: boolean): Obj {
  const out: Obj = {};
  for (const key of Object.keys(value)) {
    if (key === '__proto__') continue;
    const check = Object.prototype.hasOwnProperty.call(shape.fields, key) ? shape.fields[key] : undefined;
    if (!check) {
      out[key] = value[key];
      continue;
    }
    if (value[key] === undefined) continue;
    const checked = check(value[key]);
    if (checked !== BAD) out[key] = checked;
    else report(`${shape.name}.${key}`);
  }
  if (useDefaults && shape.defaults) for (const [key, fallback] of Object.entries(shape.defaults)) if (!(key in out)) out[key] = fallback;
  return out;
}

function hasRequired(shape: Shape, record: Obj): boolean {
  for (const key of shape.required) {
    if (!(key in record)) {
      report(`${shape.name}.${key}`);
      return false;
    }
  }
  return true;
}

/** A whole record in its checked form, or null when it is no object or lacks a required field. */
export function checkRecord<T = Obj>(shape: Shape, value: unknown): T | null {
  if (!isObject(value)) {
    if (value !== undefined) report(shape.name);
    return null;
  }
  const record = checkFields(shape, value, true);
  return hasRequired(shape, record) ? (record as T) : null;
}

/** The usable fields of an update to lay over a stored record (no defaults), or null without its ids. */
export function checkUpdate(shape: Shape, value: unknown): Obj | null {
  if (!isObject(value)) return null;
  const fields = checkFields(shape, value, false);
  return hasRequired(shape, fields) ? fields : null;
}

/** Permission bits as the server sent them, or none (0) for anything else. */
export function permissionBits(value: unknown): number | string {
  const checked = bits(value);
  return checked === BAD ? 0 : (checked as number | string);
}

/**
 * The checked records of a list that replaces a whole stored list, or null when the value is no
 * list at all: the caller then keeps what it holds, since a faulty server's null or text is no
 * news that the list is empty.
 */
export function checkWholeList<T = Obj>(shape: Shape, value: unknown): T[] | null {
  if (!Array.isArray(value)) {
    report(`${shape.name}[]`);
    return null;
  }
  return listOf(shape)(value) as T[];
}

/** Permission bits as the server sent them, or null for anything else. */
export function checkBits(value: unknown): number | string | null {
  const checked = bits(value);
  return checked === BAD ? null : (checked as number | string);
}

/** The checked records of a server list; anything but a list counts as empty. */
export function checkList<T = Obj>(shape: Shape, value: unknown): T[] {
  if (value === undefined || value === null) return [];
  const checked = listOf(shape)(value);
  if (checked === BAD) {
    report(`${shape.name}[]`);
    return [];
  }
  return checked as T[];
}

export const USER: Shape = {
  name: 'user',
  required: ['id'],
  fields: {
    id,
    username: text,
    displayName: text,
    avatarUrl: orNull(text),
    status: text,
    statusText: text,
    deleted: flag,
    isServerAdmin: flag,
  },
};

export const ROLE: Shape = {
  name: 'role',
  required: ['id'],
  fields: { id, name: text, position: finite, permissions: bits },
};

export const SPACE: Shape = {
  name: 'space',
  required: ['id'],
  fields: {
    id,
    name: text,
    ownerId: id,
    iconUrl: orNull(text),
    roles: listOf(ROLE),
    everyonePerms: bits,
    role: text,
    roleIds: ids,
  },
};

const OVERRIDE: Shape = { name: 'override', required: ['roleId'], fields: { roleId: id, allow: bits, deny: bits }, defaults: { allow: 0, deny: 0 } };

export const CHANNEL: Shape = {
  name: 'channel',
  required: ['id'],
  fields: {
    id,
    kind: text,
    spaceId: orNull(id),
    name: text,
    topic: text,
    position: finite,
    parentId: orNull(id),
    lastMessageId: orNull(id),
    memberIds: ids,
    icon: orNull(text),
    userLimit: count,
    mode: text,
    slowmode: count,
    awayAfter: count,
    audio: text,
    overrides: listOf(OVERRIDE),
  },
};

export const READ_STATE: Shape = {
  name: 'readState',
  required: ['channelId'],
  fields: { channelId: id, lastReadId: id, mentionCount: count },
  defaults: { lastReadId: '0', mentionCount: 0 },
};

export const PRESENCE: Shape = { name: 'presence', required: ['userId', 'status'], fields: { userId: id, status: text, statusText: text } };

const STREAM: Shape = { name: 'stream', required: [], fields: { height: finite, fps: finite } };

export const VOICE_STATE: Shape = {
  name: 'voiceState',
  required: ['userId'],
  fields: {
    userId: id,
    channelId: orNull(id),
    muted: flag,
    deafened: flag,
    serverMuted: flag,
    listener: flag,
    streaming: flag,
    noScreen: flag,
    watching: ids,
    stream: orNull(nested(STREAM)),
  },
};

export const MEMBER: Shape = {
  name: 'member',
  required: ['userId'],
  fields: { userId: id, spaceId: id, user: nested(USER), presence: orNull(nested(PRESENCE)), role: text, roleIds: ids },
};

export const RELATIONSHIP: Shape = { name: 'relationship', required: ['userId', 'kind'], fields: { userId: id, kind: text, user: nested(USER) } };

export const AGENTS: Shape = { name: 'agents', required: ['userId', 'sessions'], fields: { userId: id, sessions: objects } };
