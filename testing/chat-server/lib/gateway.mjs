// The gateway at /ws: identify with the session token, heartbeat, and events pushed by REST changes.
import { randomUUID } from 'node:crypto';
import { WebSocketServer } from 'ws';

export class Gateway {
  constructor(store) {
    this.store = store;
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 65_536 });
    this.connections = new Set(); // {ws, userId, sessionId, seq}
    this.wss.on('connection', (ws) => this.#accept(ws));
  }

  upgrade(req, socket, head) {
    this.wss.handleUpgrade(req, socket, head, (ws) => this.wss.emit('connection', ws, req));
  }

  #accept(ws) {
    const connection = { ws, userId: null, sessionId: null, seq: 0 };
    this.connections.add(connection);
    ws.on('close', () => this.connections.delete(connection));
    ws.on('message', (data, isBinary) => {
      let frame;
      try {
        frame = isBinary ? null : JSON.parse(data.toString('utf8'));
      } catch {
        frame = null;
      }
      if (!frame || typeof frame.op !== 'string') return ws.close(4001, 'invalid');
      this.#handle(connection, frame);
    });
  }

  #handle(connection, { op, d }) {
    const { ws } = connection;
    if (op === 'ping') return ws.send(JSON.stringify({ op: 'pong' }));
    if (op === 'identify') {
      const found = this.store.sessionFor(d?.token);
      if (!found) return ws.close(4004, 'authFail');
      if (d?.protocolVersion !== 1) return ws.close(4001, 'invalid');
      connection.userId = found.user.id;
      connection.sessionId = randomUUID();
      return this.#send(connection, 'ready', this.readyFor(found.user, found.session, connection.sessionId));
    }
    if (connection.userId === null) return ws.close(4001, 'invalid');
  }

  readyFor(user, session, sessionId) {
    const store = this.store;
    const spaces = [...store.spaces.values()].filter((s) => s.members.has(user.id));
    const channels = spaces.flatMap((s) => store.spaceChannels(s));
    const dms = [...store.channels.values()].filter((c) => c.spaceId === null && c.recipients.includes(user.id));
    const relationships = [...(store.relationships.get(user.id) ?? new Map())].map(([userId, kind]) => ({
      userId,
      kind,
      user: store.publicUser(store.users.get(userId)),
    }));
    return {
      sessionId,
      user: store.publicUser(user),
      deviceId: session.deviceId,
      spaces: spaces.map((s) => store.publicSpace(s)),
      channels,
      dms,
      users: [],
      readStates: Object.fromEntries(store.readStates.get(user.id) ?? []),
      presences: [],
      voiceStates: [],
      agents: [],
      relationships,
      settings: store.settings.get(user.id) ?? {},
      limits: store.limits,
      minClientVersion: null,
      pendingRotations: [],
    };
  }

  #send(connection, op, d) {
    connection.seq++;
    connection.ws.send(JSON.stringify({ op, d, s: connection.seq }));
  }

  publish(userIds, op, d) {
    const audience = new Set(userIds);
    for (const connection of this.connections) if (audience.has(connection.userId)) this.#send(connection, op, d);
  }

  close() {
    for (const { ws } of this.connections) ws.terminate();
    this.wss.close();
  }
}
