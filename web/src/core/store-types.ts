// Records as the page reads them from the chat server; servers may send more fields.

export interface User {
  id: string;
  username?: string;
  displayName?: string;
  avatarUrl?: string | null;
  status?: string;
  statusText?: string;
  deleted?: boolean;
  isServerAdmin?: boolean;
  [key: string]: unknown;
}

export interface Role {
  id: string;
  [key: string]: unknown;
}

export interface Space {
  id: string;
  name?: string;
  ownerId?: string;
  iconUrl?: string | null;
  roles?: Role[];
  everyonePerms?: unknown;
  role?: unknown;
  roleIds?: string[];
  [key: string]: unknown;
}

export type ChannelKind = 'text' | 'voice' | 'category' | 'dm' | 'group_dm';

export interface Channel {
  id: string;
  kind: ChannelKind | (string & {});
  spaceId?: string | null;
  name?: string;
  topic?: string;
  position?: number;
  parentId?: string | null;
  lastMessageId?: string | null;
  memberIds?: string[];
  icon?: unknown;
  [key: string]: unknown;
}

export interface ReadState {
  channelId: string;
  lastReadId: string;
  mentionCount: number;
}

export interface Presence {
  userId: string;
  status: string;
  statusText?: string;
  [key: string]: unknown;
}

export interface VoiceState {
  userId: string;
  channelId: string;
  [key: string]: unknown;
}

export interface Relationship {
  userId: string;
  kind: 'friend' | 'blocked' | 'pending_in' | 'pending_out' | (string & {});
  user: User;
}

export interface Member {
  userId: string;
  user?: User;
  presence?: Presence | null;
  role?: unknown;
  roleIds?: string[];
  [key: string]: unknown;
}

/** The statuses users pick for themselves; "offline" is only how others see someone. */
export const OWN_STATUSES = ['online', 'idle', 'dnd', 'invisible'] as const;

export type OwnStatus = (typeof OWN_STATUSES)[number];
export const isOwnStatus = (value: unknown): value is OwnStatus => (OWN_STATUSES as readonly unknown[]).includes(value);

export type Obj = Record<string, unknown>;

export const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
export const hasOwn = (object: object, key: string): boolean => Object.prototype.hasOwnProperty.call(object, key);

/** The value stored under an own key, never an inherited one. */
export function own<T>(record: Record<string, T>, key: string | null | undefined): T | undefined {
  return typeof key === 'string' && hasOwn(record, key) ? record[key] : undefined;
}

/** Lays the fields of a server record over a stored one, never touching the prototype. */
export function mergeFields(target: Obj, source: Obj): void {
  for (const key of Object.keys(source)) if (key !== '__proto__') target[key] = source[key];
}

export const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
