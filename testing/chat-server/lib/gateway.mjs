// The gateway at /ws: identify or resume with the session token, numbered events with replay after a
// resume, heartbeat, the client's presence, voice state and agent status ops, and the hooks that let
// tests misbehave on purpose (close with a code, withhold pongs, never answer identify).
import { randomUUID } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { hashToken } from './store.mjs';

const REPLAY_LIMIT = 1000;
const SESSION_KEEP_MS = 300_000;
const OPS_LIMIT = 1000;

export const CLOSE = { invalid: 4001, authFail: 4004, revoked: 4005, rateLimit: 4008, slow: 4009 };

export class Gateway {
  constructor(store) {
    this.store = store;
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 65_536 });
    this.connections = new Set(); // {ws, session: gateway session or null}
    this.sessions = new Map(); // gateway session id → {id, userId, tokenHash, seq, frames, connection, leftAt}
    this.chosen = new Map(); // userId → the status the user last chose, shown while connected
    this.reset();
    this.wss.on('connection', (ws) => this.#accept(ws));
  }

  /** Forgets gateway sessions, recorded ops and test hooks; open sockets stay. */
  reset() {
    this.sessions.clear();
    this.chosen.clear();
    this.ops = []; // {userId, op, d}
    this.withholdPongs = false;
    this.answerIdentify = true;
    this.readyFields = null; // fields laid over every "ready", to play a server that sends odd values
  }

  upgrade(req, socket, head) {
    this.wss.handleUpgrade(req, socket, head, (ws) => this.wss.emit('connection', ws, req));
  }

  #accept(ws) {
    const connection = { ws, session: null };
    this.connections.add(connection);
    ws.on('close', () => {
      this.connections.delete(connection);
      if (connection.session?.connection === connection) {
        connection.session.connection = null;
        connection.session.leftAt = Date.now();
      }
      if (connection.session) this.#announce(connection.session.userId);
    });
    ws.on('error', () => {});
    ws.on('message', (data, isBinary) => {
      let frame;
      try {
        frame = isBinary ? null : JSON.parse(data.toString('utf8'));
      } catch {
        frame = null;
      }
      if (!frame || typeof frame.op !== 'string') return ws.close(CLOSE.invalid, 'invalid');
      this.#handle(connection, frame);
    });
  }

  #handle(connection, { op, d }) {
    const { ws } = connection;
    if (op === 'ping') {
      if (!this.withholdPongs) ws.send(JSON.stringify({ op: 'pong' }));
      return;
    }
    if (op === 'identify') return this.#identify(connection, d);
    const session = connection.session;
    if (session === null) return ws.close(CLOSE.invalid, 'invalid');
    if (op === 'presence_set' || op === 'voice_state_set' || op === 'agent_status') return this.#record(session.userId, op, d);
  }

  #identify(connection, d) {
    const { ws } = connection;
    if (!this.answerIdentify) return;
    if (connection.session !== null) return ws.close(CLOSE.invalid, 'invalid');
    const found = this.store.sessionFor(d?.token);
    if (!found) return ws.close(CLOSE.authFail, 'authFail');
    if (d?.protocolVersion !== 1) return ws.close(CLOSE.invalid, 'invalid');
    this.#expireSessions();
    const resume = d?.resume;
    if (resume !== undefined) return this.#resume(connection, hashToken(d.token), resume);
    const session = { id: randomUUID(), userId: found.user.id, tokenHash: hashToken(d.token), seq: 0, frames: [], connection, leftAt: 0 };
    this.sessions.set(session.id, session);
    connection.session = session;
    // Present first, so that "ready" tells the user the status the others now see.
    this.#announce(found.user.id);
    this.#send(session, 'ready', { ...this.readyFor(found.user, found.session, session.id), ...this.readyFields });
  }

  // Like a real server, a user counts as present while connected: with the status they last chose
  // (else "online") while a connection is open, "offline" once the last one closes.
  #announce(userId) {
    const store = this.store;
    const connected = [...this.connections].some((c) => c.session?.userId === userId && c.session.connection === c);
    const current = store.presences.get(userId);
    if (connected && !this.chosen.has(userId)) this.chosen.set(userId, current && current.status !== 'offline' ? current.status : 'online');
    const status = connected ? this.chosen.get(userId) : 'offline';
    if (current?.status === status) return;
    const presence = { userId, status, statusText: current?.statusText ?? '' };
    store.presences.set(userId, presence);
    this.publish(store.audienceOf(userId), 'presence_update', presence);
  }

  // A resume continues a session of the same token whose missed frames are all still kept;
  // anything else is answered with invalid_session and a close, and the client identifies afresh.
  #resume(connection, tokenHash, resume) {
    const session = this.sessions.get(resume?.sessionId);
    const lastSeq = resume?.lastSeq;
    const oldest = session?.frames[0]?.s ?? (session ? session.seq + 1 : 0);
    const usable =
      session && session.tokenHash === tokenHash && Number.isInteger(lastSeq) && lastSeq >= 0 && lastSeq <= session.seq && lastSeq + 1 >= oldest;
    if (!usable) {
      connection.ws.send(JSON.stringify({ op: 'invalid_session' }));
      connection.ws.close(CLOSE.invalid, 'invalid');
      return;
    }
    if (session.connection && session.connection !== connection) session.connection.ws.close(CLOSE.invalid, 'invalid');
    session.connection = connection;
    session.leftAt = 0;
    connection.session = session;
    connection.ws.send(JSON.stringify({ op: 'resumed' }));
    for (const frame of session.frames) if (frame.s > lastSeq) connection.ws.send(JSON.stringify(frame));
    this.#announce(session.userId);
  }

  #expireSessions() {
    const now = Date.now();
    for (const [id, session] of this.sessions) if (session.connection === null && now - session.leftAt > SESSION_KEEP_MS) this.sessions.delete(id);
  }

  #record(userId, op, d) {
    this.ops.push({ userId, op, d: d ?? null });
    if (this.ops.length > OPS_LIMIT) this.ops.shift();
    const store = this.store;
    const data = typeof d === 'object' && d !== null ? d : {};
    if (op === 'presence_set') {
      const presence = { userId, status: String(data.status ?? 'online'), statusText: String(data.statusText ?? '') };
      store.presences.set(userId, presence);
      this.chosen.set(userId, presence.status);
      this.publish(store.audienceOf(userId), 'presence_update', presence);
    } else if (op === 'voice_state_set') {
      const previous = store.voiceStates.get(userId) ?? { channelId: null };
      const state = { ...previous, ...data, userId, channelId: previous.channelId };
      store.voiceStates.set(userId, state);
      // The member gets it too: a page takes its own entry from it (the server's mute and the listener flag beside its own).
      if (state.channelId !== null) this.publish([userId, ...store.audienceOf(userId)], 'voice_state_update', state);
    } else {
      const sessions = Array.isArray(data.sessions) ? data.sessions : [];
      store.agents.set(userId, sessions);
      this.publish(store.audienceOf(userId), 'agent_status_update', { userId, sessions });
    }
  }

  readyFor(user, session, sessionId) {
    const store = this.store;
    const spaces = [...store.spaces.values()].filter((s) => s.members.has(user.id));
    const channels = spaces.flatMap((s) => store.visibleChannels(s, user));
    const dms = [...store.channels.values()].filter((c) => c.spaceId === null && c.recipients.includes(user.id)).map((c) => store.publicChannel(c));
    const relationships = [...(store.relationships.get(user.id) ?? new Map())].map(([userId, kind]) => ({
      userId,
      kind,
      user: store.publicUser(store.users.get(userId)),
    }));
    const known = new Set([...spaces.flatMap((s) => [...s.members.keys()]), ...dms.flatMap((c) => c.memberIds), ...relationships.map((r) => r.userId)]);
    known.delete(user.id);
    return {
      sessionId,
      user: { ...store.publicUser(user), ...store.presenceOf(user.id) },
      deviceId: session.deviceId,
      spaces: spaces.map((s) => store.spaceFor(s, user.id)),
      channels,
      dms,
      users: [...known].map((id) => store.publicUser(store.users.get(id))),
      readStates: store.readStatesOf(user, [...channels, ...dms]),
      presences: [...known].map((id) => store.presences.get(id)).filter((p) => p && p.status !== 'offline' && p.status !== 'invisible'),
      voiceStates: [...store.voiceStates.values()].filter((v) => v.channelId !== null),
      agents: [...store.agents].filter(([id, list]) => known.has(id) && list.length > 0).map(([userId, sessions]) => ({ userId, sessions })),
      relationships,
      settings: store.settings.get(user.id) ?? {},
      limits: store.limits,
      minClientVersion: store.minClientVersion,
      pendingRotations: this.pendingRotations?.(user) ?? [],
    };
  }

  // Every session of the audience numbers the frame, keeps it for a resume and sends it when connected.
  #send(session, op, d) {
    session.seq++;
    const frame = { op, d, s: session.seq };
    session.frames.push(frame);
    if (session.frames.length > REPLAY_LIMIT) session.frames.shift();
    session.connection?.ws.send(JSON.stringify(frame));
  }

  publish(userIds, op, d) {
    const audience = new Set(userIds);
    for (const session of this.sessions.values()) if (audience.has(session.userId)) this.#send(session, op, d);
  }

  /** Sends an event to every gateway session, or to those of one user. */
  push(op, d, userId = null) {
    for (const session of this.sessions.values()) if (userId === null || session.userId === userId) this.#send(session, op, d);
  }

  /** Closes the sockets of every identified connection (or one user's) with the given code. */
  closeAll(code, userId = null) {
    for (const connection of this.connections) {
      if (userId === null || connection.session?.userId === userId) connection.ws.close(code, 'closed by test');
    }
  }

  /** Ends the connections of a session that was signed out or revoked. */
  revoke(tokenHash) {
    for (const connection of this.connections) if (connection.session?.tokenHash === tokenHash) connection.ws.close(CLOSE.revoked, 'revoked');
    for (const [id, session] of this.sessions) if (session.tokenHash === tokenHash) this.sessions.delete(id);
  }

  describe() {
    return [...this.connections].map((c) => ({ userId: c.session?.userId ?? null, sessionId: c.session?.id ?? null, seq: c.session?.seq ?? 0 }));
  }

  /** Cuts every connection and forgets the sessions, so that nothing can be resumed. */
  dropConnections() {
    for (const { ws } of this.connections) ws.terminate();
    this.sessions.clear();
  }

  close() {
    for (const { ws } of this.connections) ws.terminate();
    this.wss.close();
  }
}
