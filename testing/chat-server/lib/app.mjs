// The chat server double: one Node HTTP server for the probe, the REST interface under /api/v1,
// "/version", the gateway at /ws and the control interface for tests under /_control.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { Control, registerControl } from './control.mjs';
import { Gateway } from './gateway.mjs';
import { HttpError, Router, corsHeaders, errorBody, parseJson, readBody, send } from './http.mjs';
import { registerAttachments, registerFiles } from './routes/attachments.mjs';
import { registerAccount } from './routes/account.mjs';
import { registerAuth } from './routes/auth.mjs';
import { registerCalls } from './routes/calls.mjs';
import { registerChannels } from './routes/channels.mjs';
import { registerInvites } from './routes/invites.mjs';
import { registerMessages } from './routes/messages.mjs';
import { registerSocial } from './routes/social.mjs';
import { registerRoles } from './routes/roles.mjs';
import { registerSearch } from './routes/search.mjs';
import { registerSpaceAdmin } from './routes/space-admin.mjs';
import { registerSpaces } from './routes/spaces.mjs';
import { registerUsers } from './routes/users.mjs';
import { registerVoice } from './routes/voice.mjs';
import { registerVoiceModeration } from './routes/voice-moderation.mjs';
import { registerUpdates, registerUpdatesControl } from './routes/updates.mjs';
import { registerE2ee, registerE2eeControl } from './routes/e2ee.mjs';
import { MediaKeys } from './media-keys.mjs';
import { Store } from './store.mjs';

const JSON_LIMIT = 1_048_576;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/;
// Where the program serves its embedded page from.
const PROGRAM_ORIGIN = 'qmshell://app';

export function newCode() {
  return Array.from(randomBytes(10), (b) => CODE_ALPHABET[b % CODE_ALPHABET.length]).join('');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How long an admitted member may take to reach the media server before the double drops them.
export const VOICE_JOIN_BOUND_MS = 30_000;

/**
 * Starts the server on 127.0.0.1. `origins` lists the page origins allowed by CORS; without it any
 * loopback origin (the tests' pages) and the program's own page are allowed. With `tls` ({ key,
 * cert }) it answers https (and wss) instead, as the updater requires.
 */
export async function createChatServer({ port = 0, origins = null, livekit = null, tls = null, voiceJoinBoundMs = VOICE_JOIN_BOUND_MS, ...storeOptions } = {}) {
  const control = new Control();
  const store = new Store(storeOptions);
  const allowed = (origin) => (origins ? origins.includes(origin) : LOOPBACK_ORIGIN.test(origin) || origin === PROGRAM_ORIGIN);
  const gateway = new Gateway(store);
  store.onSessionEnd = (tokenHash) => gateway.revoke(tokenHash);
  const publish = (userIds, op, d) => gateway.publish(userIds, op, d);
  // Everyone who sees the channel, all their sessions; `except` leaves one user out.
  const toChannel = (channel, op, d, except = null) => publish(store.channelAudience(channel).filter((id) => id !== except), op, d);

  const api = new Router();
  const mediaKeys = new MediaKeys(store);
  gateway.pendingRotations = (user) => mediaKeys.pendingFor(user);
  const services = { store, publish, toChannel, newCode, livekit, mediaKeys, voiceJoinBoundMs };
  for (const register of [registerAuth, registerInvites, registerSpaces, registerUsers, registerSocial, registerChannels, registerMessages, registerAttachments, registerVoice, registerVoiceModeration, registerCalls, registerE2ee, registerRoles, registerSpaceAdmin, registerSearch, registerAccount]) {
    register(api, services);
  }
  const files = new Router();
  registerFiles(files, services);
  const controlRouter = new Router();
  registerControl(controlRouter, {
    control,
    store,
    gateway,
    newCode,
    toChannel,
    resetStore: () => {
      store.reset();
      gateway.reset();
    },
    restart: (downMs) => restart(downMs),
  });
  registerE2eeControl(controlRouter, { store, gateway, mediaKeys });
  const updates = new Router();
  registerUpdates(updates, services);
  registerUpdatesControl(controlRouter, services);

  function info() {
    if (store.infoOverride) return store.infoOverride;
    return { product: 'quillmarch', protocolVersion: 1, name: store.info.name, server: store.info.version, signup: store.info.signup };
  }

  async function dispatch(router, req, url, origin, res) {
    const found = router.match(req.method, url.pathname.replace(/^\/api\/v1|^\/_control/, ''));
    if (!found) throw new HttpError(404, 'not_found');
    if (found.methodNotAllowed) throw new HttpError(405, 'method_not_allowed');
    const body = found.raw ? undefined : parseJson(await readBody(req, JSON_LIMIT));
    const token = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;
    const auth = () => {
      const session = store.sessionFor(token);
      if (!session) throw new HttpError(401, 'unauthorized');
      return session;
    };
    return found.handler({ req, params: found.params, body, query: url.searchParams, auth, token, origin, readRaw: (limit) => readBody(req, limit), answered: (fn) => res.once('finish', fn) });
  }

  // Listening on the same port again after a restart: what a client sees of a server that went
  // away for a while and came back with its data.
  let listening = false;
  let restarting = null;
  const listen = (at) =>
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(at, '127.0.0.1', () => {
        server.off('error', reject);
        listening = true;
        resolve();
      });
    });
  const stopListening = () =>
    new Promise((resolve) => {
      if (!listening) return resolve();
      listening = false;
      gateway.dropConnections();
      server.closeAllConnections?.();
      server.close(() => resolve());
    });

  /**
   * Goes down for `downMs` and comes back on the same port with every record kept. Connections are
   * cut and the gateway's sessions forgotten, as a restarted process would: clients identify afresh.
   */
  function restart(downMs) {
    restarting = (async () => {
      await stopListening();
      await sleep(downMs);
      if (restarting !== null) await listen(port);
      restarting = null;
    })();
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const isControl = url.pathname.startsWith('/_control/');
    if (!isControl) {
      control.record({ method: req.method, path: url.pathname, query: url.search, authorized: Boolean(req.headers.authorization), origin: req.headers.origin ?? null, headers: { 'content-type': req.headers['content-type'] ?? null, 'x-filename': req.headers['x-filename'] ?? null } });
      if (control.refuseCount > 0) {
        control.refuseCount--;
        req.socket.destroy();
        return;
      }
    }
    const cors = isControl ? {} : corsHeaders(req.headers.origin, allowed);
    if (req.method === 'OPTIONS') return send(res, 204, undefined, cors);
    const scripted = isControl ? null : control.take(req.method, url.pathname);
    if (scripted) {
      if (scripted.delay > 0) await sleep(scripted.delay);
      if (scripted.status !== null) {
        req.resume();
        return send(res, scripted.status, scripted.raw ?? scripted.body, cors);
      }
    }
    try {
      let answer;
      if (isControl) answer = await dispatch(controlRouter, req, url, null, res);
      else if (url.pathname === '/api/v1/info' && req.method === 'GET') answer = info();
      else if (url.pathname === '/version' && req.method === 'GET') answer = { server: store.info.version };
      else if (url.pathname.startsWith('/api/v1/')) answer = await dispatch(api, req, url, `http://${req.headers.host}`);
      else if (url.pathname.startsWith('/files/')) answer = await dispatch(files, req, url, null);
      else if (url.pathname.startsWith('/updates/')) answer = await dispatch(updates, req, url, null);
      else throw new HttpError(404, 'not_found');
      send(res, answer === undefined ? 204 : 200, answer, cors);
    } catch (error) {
      req.resume();
      if (error instanceof HttpError) send(res, error.status, errorBody(error.code, error.message), cors);
      else send(res, 500, errorBody('internal', 'internal error'), cors);
    }
  }

  const onRequest = (req, res) => {
    handle(req, res).catch(() => res.destroy());
  };
  const server = tls ? createTlsServer(tls, onRequest) : createServer(onRequest);
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname !== '/ws') return socket.destroy();
    gateway.upgrade(req, socket, head);
  });
  await listen(port);
  const address = server.address();
  port = address.port;
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${address.port}`;
  return {
    origin,
    port: address.port,
    control,
    store,
    gateway,
    close: async () => {
      restarting = null;
      await stopListening();
      gateway.close();
    },
  };
}
