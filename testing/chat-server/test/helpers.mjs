import { createChatServer } from '../lib/app.mjs';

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
