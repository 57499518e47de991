import { createChatServer } from '../lib/app.mjs';
import WebSocket from 'ws';

export const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY='; // 44 Base64 characters

/** A server and request helpers; `create` starts it (the plain server, or the demo). */
export async function startServer(options, create = createChatServer) {
  const server = await create(options);
  const call = async (method, path, { token, body, headers = {}, raw } = {}) => {
    const response = await fetch(server.origin + path, {
      method,
      headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...headers },
      body: body !== undefined ? JSON.stringify(body) : raw,
    });
    const text = await response.text();
    let json;
    try {
      json = text === '' ? undefined : JSON.parse(text);
    } catch {
      json = text;
    }
    return { status: response.status, body: json, headers: response.headers };
  };
  const api = (method, path, options) => call(method, `/api/v1${path}`, options);
  const control = (method, path, body) => call(method, `/_control${path}`, { body });

  /** A user with a session; the space of the first one holds the others when asked. */
  async function signedIn(username, extra = {}) {
    await control('POST', '/users', { username, password: 'long enough pw', ...extra });
    const login = await api('POST', '/auth/login', { body: { username, password: 'long enough pw', deviceName: 'test', devicePublicKey: KEY } });
    return { token: login.body.token, user: login.body.user, device: login.body.device };
  }
  return { server, call, api, control, signedIn, close: () => server.close() };
}

/** A gateway socket: `identify`, `next` frame, `idle` (frames still unread after a pause), `closed`. */
export function openGateway(origin) {
  const ws = new WebSocket(`${origin.replace('http', 'ws')}/ws`);
  const frames = [];
  const waiters = [];
  ws.on('message', (data) => {
    frames.push(JSON.parse(data.toString()));
    waiters.splice(0).forEach((w) => w());
  });
  const next = async () => {
    while (frames.length === 0) await new Promise((r) => waiters.push(r));
    return frames.shift();
  };
  const closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  const identify = (token, resume) => ws.send(JSON.stringify({ op: 'identify', d: { token, protocolVersion: 1, ...(resume ? { resume } : {}) } }));
  const idle = (ms = 150) => new Promise((r) => setTimeout(r, ms)).then(() => frames.length);
  return new Promise((resolve) => ws.on('open', () => resolve({ ws, frames, next, closed, identify, idle })));
}

/**
 * An identified gateway session with its "ready" read; `events` waits a moment and takes what
 * arrived. Users come and go as tests connect them, so presence changes are left out unless asked.
 */
export async function gatewayFor(origin, token) {
  const g = await openGateway(origin);
  g.identify(token);
  const ready = await g.next();
  const events = async (ms = 120, { presence = false } = {}) => {
    await g.idle(ms);
    return g.frames
      .splice(0)
      .filter(({ op }) => presence || op !== 'presence_update')
      .map(({ op, d }) => ({ op, d }));
  };
  return { ...g, ready: ready.d, events, close: () => g.ws.close() };
}
