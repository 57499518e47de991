import { ApiError, isAbort } from './api-error';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1']);
const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const CODE = /^[A-Za-z0-9]{8,32}$/;
const SCHEME_LINK = /^quillmarch:\/\/invite\/([^/]+)\/([A-Za-z0-9]{8,32})\/?$/i;

export interface Invite {
  code: string;
  server: string | null;
}

export type SignupMode = 'invite' | 'closed' | 'admin';

export interface ServerInfo {
  name: string;
  version: string;
  signup: SignupMode;
}

export const isLocalHost = (host: string): boolean => LOCAL_HOSTS.has(host.toLowerCase());

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The origin a typed address names, or null: https for every host, plain http only for the local hosts. */
export function normalizeServer(text: string): string | null {
  let address = text.trim();
  if (address === '' || /\s/.test(address)) return null;
  if (!SCHEME.test(address)) {
    const head = address.split(/[/:]/, 1)[0].toLowerCase();
    address = (LOCAL_HOSTS.has(head) ? 'http://' : 'https://') + address;
  }
  const url = parseUrl(address);
  if (!url || url.username !== '' || url.password !== '' || url.hostname === '') return null;
  if (url.protocol === 'http:') {
    if (!isLocalHost(url.hostname)) return null;
  } else if (url.protocol !== 'https:') {
    return null;
  }
  return url.origin;
}

export function isInsecureAddress(text: string): boolean {
  const url = parseUrl(text.trim());
  return url !== null && url.protocol === 'http:' && !isLocalHost(url.hostname);
}

export function hostOf(url: string): string {
  return parseUrl(url)?.host ?? url;
}

export function parseInvite(text: string): Invite | null {
  const trimmed = text.trim();
  if (CODE.test(trimmed)) return { code: trimmed, server: null };
  const link = SCHEME_LINK.exec(trimmed);
  if (link) {
    const server = normalizeServer(link[1]);
    return server === null ? null : { code: link[2], server };
  }
  const url = parseUrl(trimmed);
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) return null;
  const path = /^\/invite\/([A-Za-z0-9]{8,32})\/?$/.exec(url.pathname);
  // The URL parser drops an empty "?" or "#"; the raw text still shows them.
  if (!path || url.search !== '' || url.hash !== '' || /[?#]/.test(trimmed)) return null;
  const server = normalizeServer(url.origin);
  return server === null ? null : { code: path[1], server };
}

const cut = (text: string, max: number): string => Array.from(text).slice(0, max).join('');

export function inviteUrl(origin: string, code: string): string {
  return `${origin}/invite/${code}`;
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch (error) {
    if (isAbort(error)) throw error;
    return undefined;
  }
}

/** Asks an origin whether it hosts a compatible chat server. */
export async function probeServer(origin: string, signal?: AbortSignal): Promise<ServerInfo> {
  let response: Response;
  try {
    response = await fetch(`${origin}/api/v1/info`, { signal, credentials: 'omit' });
  } catch (error) {
    if (isAbort(error)) throw error;
    throw new ApiError('network', 0);
  }
  const body = response.ok ? await readJson(response) : undefined;
  const info = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : null;
  if (!info || info.product !== 'quillmarch') throw new ApiError('not_quillmarch', response.status);
  if (info.protocolVersion !== 1) throw new ApiError('server_incompatible', response.status);
  const signup: SignupMode = info.signup === 'invite' || info.signup === 'closed' ? info.signup : 'admin';
  const name = typeof info.name === 'string' && info.name.trim() !== '' ? cut(info.name.trim(), 64) : hostOf(origin);
  const version = typeof info.server === 'string' ? cut(info.server, 32) : '';
  return { name, version, signup };
}
