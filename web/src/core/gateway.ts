// The one WebSocket to the chat server while a session runs: identify or resume, heartbeat, back-off,
// and a small queue of operations that waits for the connection.

export type GatewayState = 'connecting' | 'reconnecting' | 'offline' | 'ready';

export interface GatewayHandler {
  onEvent: (op: string, data: unknown) => void;
  onStatus: (state: GatewayState, retryInMs?: number) => void;
  onAuthLost: () => void;
}

/** The part of a WebSocket this client uses; the browser's and the `ws` package's both fit. */
export interface GatewaySocket {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(text: string): void;
  close(code?: number, reason?: string): void;
}

export type SocketFactory = (url: string) => GatewaySocket;

export interface GatewayTimers {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export interface GatewayOptions {
  url: string;
  token: string;
  handler: GatewayHandler;
  socket?: SocketFactory;
  timers?: GatewayTimers;
  random?: () => number;
  identifyTimeoutMs?: number;
  /** The wall clock (ms); a timer that fires long after its time shows that the process slept. */
  now?: () => number;
}

export const CLOSE = { invalid: 4001, authFail: 4004, revoked: 4005, rateLimit: 4008, slow: 4009 } as const;
const CLOSE_NORMAL = 1000;
const CLOSE_DEAD = 4000;
const CONNECTING = 0;
const OPEN = 1;

// Often enough that a path that stopped carrying shows within 20 s (a ping, then its deadline).
export const HEARTBEAT_MS = 10_000;
/** How long a ping's answer may take before the connection counts as lost. */
export const PONG_DEADLINE_MS = 5_000;
/** The deadline of a check on waking up, on focus or when the network comes or goes: short, since
 *  chat should be live again within seconds, and a dead socket can only be told by its silence. */
export const CHECK_DEADLINE_MS = 3_000;
const BASE_MS = 1_000;
const MAX_BASE_MS = 30_000;
const JITTER = 0.3;
const OFFLINE_AFTER = 3;
// A server may accept the socket and then never answer the identify; without a bound the client
// would wait forever, as the heartbeat only starts once identified.
export const IDENTIFY_TIMEOUT_MS = 30_000;

/** The gateway address for a REST base: "http" becomes "ws" (so "https" becomes "wss"), then "/ws". */
export function gatewayUrl(base: string): string {
  return `${base.replace(/^http/, 'ws')}/ws`;
}

/** The wait before the retry numbered `attempt` (from 0): 1, 2, 4, 8, 16, then 30 s, plus up to 30 %. */
export function retryDelay(attempt: number, r: number): number {
  const base = Math.min(MAX_BASE_MS, BASE_MS * 2 ** Math.min(attempt, 5));
  return Math.round(base + base * JITTER * r);
}

const defaultTimers: GatewayTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

const browserSocket: SocketFactory = (url) => new WebSocket(url) as unknown as GatewaySocket;
const ignore = (): void => {};

export class GatewayClient {
  readonly url: string;
  readonly token: string;
  readonly protocolVersion = 1;
  ws: GatewaySocket | null = null;
  identified = false;
  sessionId: string | null = null;
  lastSeq = 0;
  attempt = 0;
  awaitingPong = 0;
  stopped = true;
  freshNow = false;
  queue: string[] = [];
  /** The connection was found dead or the system reports no network: "offline" until identified. */
  lost = false;
  systemOffline = false;

  private readonly handler: GatewayHandler;
  private readonly openSocket: SocketFactory;
  private readonly timers: GatewayTimers;
  private readonly random: () => number;
  private readonly identifyTimeoutMs: number;
  private readonly now: () => number;
  private heartbeat: unknown = null;
  private retry: unknown = null;
  private identifyWait: unknown = null;
  private pongWait: unknown = null;
  private pongDeadline = 0;
  private lastTick = 0;

  constructor(options: GatewayOptions) {
    this.url = options.url;
    this.token = options.token;
    this.handler = options.handler;
    this.openSocket = options.socket ?? browserSocket;
    this.timers = options.timers ?? defaultTimers;
    this.random = options.random ?? Math.random;
    this.identifyTimeoutMs = options.identifyTimeoutMs ?? IDENTIFY_TIMEOUT_MS;
    this.now = options.now ?? Date.now;
  }

  start(): void {
    this.stopped = false;
    this.lost = false;
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    this.cancelRetry();
    this.tearDown(CLOSE_NORMAL);
    this.sessionId = null;
    this.lastSeq = 0;
  }

  /** Connects now instead of waiting for the pending retry; does nothing while a socket exists. */
  nudge(): void {
    if (this.stopped || this.ws !== null) return;
    this.cancelRetry();
    this.connect();
  }

  /** Checks the connection now, as after waking up or when the network came back: an identified
   *  socket gets a ping that must be answered within the short deadline, else the client reconnects
   *  (and resumes); while a retry waits, it connects now. */
  check(): void {
    if (this.stopped) return;
    if (this.ws === null) {
      this.nudge();
      return;
    }
    // A check under way already has the short deadline.
    if (this.pongWait !== null && this.pongDeadline <= CHECK_DEADLINE_MS) return;
    this.ping(CHECK_DEADLINE_MS);
  }

  /** What the system reports of the network (`navigator.onLine` and its events). Offline shows as
   *  "offline" once the connection does not answer; a local server may still answer. */
  setSystemOnline(online: boolean): void {
    if (this.systemOffline === !online) return;
    this.systemOffline = !online;
    this.check();
  }

  send(op: string, data?: unknown): void {
    const text = JSON.stringify({ op, d: data });
    if (this.ws !== null && this.ws.readyState === OPEN && this.identified) {
      this.ws.send(text);
      return;
    }
    // Only the newest operation of each name waits; the op is the text's first key.
    const prefix = `{"op":${JSON.stringify(op)}`;
    this.queue = this.queue.filter((queued) => !queued.startsWith(prefix));
    this.queue.push(text);
  }

  private connect(): void {
    this.handler.onStatus(this.offline() ? 'offline' : this.attempt === 0 && this.sessionId === null ? 'connecting' : 'reconnecting');
    let ws: GatewaySocket;
    try {
      ws = this.openSocket(this.url);
    } catch {
      this.scheduleRetry();
      return;
    }
    this.ws = ws;
    this.identified = false;
    ws.onopen = () => this.sendIdentify(ws);
    ws.onmessage = (event) => this.receive(event.data);
    ws.onclose = (event) => this.closed(ws, event.code);
    ws.onerror = ignore;
    this.identifyWait = this.timers.setTimeout(() => {
      this.identifyWait = null;
      if (this.ws !== ws || this.identified) return;
      this.tearDown(CLOSE_DEAD);
      this.scheduleRetry();
    }, this.identifyTimeoutMs);
  }

  private sendIdentify(ws: GatewaySocket): void {
    const d: Record<string, unknown> = { token: this.token, protocolVersion: this.protocolVersion };
    if (this.sessionId !== null) d.resume = { sessionId: this.sessionId, lastSeq: this.lastSeq };
    try {
      ws.send(JSON.stringify({ op: 'identify', d }));
    } catch {
      // a socket that fails here closes, and the close handling takes over
    }
  }

  private receive(raw: unknown): void {
    if (typeof raw !== 'string') return;
    let frame: { op?: unknown; d?: unknown; s?: unknown };
    try {
      frame = JSON.parse(raw);
    } catch {
      return;
    }
    if (typeof frame !== 'object' || frame === null || typeof frame.op !== 'string') return;
    const { op, d, s } = frame;
    if (typeof s === 'number' && s > 0) this.lastSeq = s;
    switch (op) {
      case 'pong':
        this.awaitingPong = 0;
        this.clearPongWait();
        return;
      case 'ready': {
        const sessionId = (d as { sessionId?: unknown } | null)?.sessionId;
        this.sessionId = typeof sessionId === 'string' && sessionId !== '' ? sessionId : null;
        this.lastSeq = 0;
        this.identify();
        break;
      }
      case 'resumed':
        this.identify();
        break;
      case 'invalid_session':
        this.sessionId = null;
        this.lastSeq = 0;
        this.freshNow = true;
        return;
    }
    this.handler.onEvent(op, d);
  }

  private identify(): void {
    this.identified = true;
    this.attempt = 0;
    this.awaitingPong = 0;
    this.lost = false;
    this.clearIdentifyWait();
    this.stopHeartbeat();
    this.lastTick = this.now();
    this.heartbeat = this.timers.setInterval(() => this.tick(), HEARTBEAT_MS);
    const queued = this.queue;
    this.queue = [];
    for (const text of queued) this.ws?.send(text);
    this.handler.onStatus('ready');
  }

  private tick(): void {
    // No timer runs while the machine sleeps: a tick long after the last one is a wake-up, when the
    // socket is most likely dead although nothing said so.
    const now = this.now();
    const woke = now - this.lastTick > 2 * HEARTBEAT_MS;
    this.lastTick = now;
    if (this.pongWait !== null && !woke) return;
    this.ping(woke ? CHECK_DEADLINE_MS : PONG_DEADLINE_MS);
  }

  /** Sends a ping whose answer must come within `deadlineMs`; without one the connection is lost. */
  private ping(deadlineMs: number): void {
    const ws = this.ws;
    if (ws === null || ws.readyState !== OPEN || !this.identified) return;
    try {
      ws.send('{"op":"ping"}');
    } catch {
      return; // a socket that fails here closes, and the close handling takes over
    }
    this.awaitingPong++;
    this.clearPongWait();
    const sentAt = this.now();
    this.pongDeadline = deadlineMs;
    this.pongWait = this.timers.setTimeout(() => {
      this.pongWait = null;
      if (this.ws !== ws) return;
      // The deadline itself came long after its time: the process slept meanwhile, so the answer
      // may not have had its chance yet; ask once more with the short deadline.
      if (this.now() - sentAt > deadlineMs + HEARTBEAT_MS) {
        this.ping(CHECK_DEADLINE_MS);
        return;
      }
      this.connectionLost();
    }, deadlineMs);
  }

  /** No answer in time: drop the socket, show "offline", and reconnect (resuming) at once. */
  private connectionLost(): void {
    this.tearDown(CLOSE_DEAD);
    this.lost = true;
    this.cancelRetry();
    this.connect();
  }

  private offline(): boolean {
    return this.lost || this.systemOffline;
  }

  private closed(ws: GatewaySocket, code: number): void {
    if (ws !== this.ws) return;
    this.tearDown();
    if (this.stopped) return;
    if (code === CLOSE.authFail || code === CLOSE.revoked) {
      this.stopped = true;
      this.sessionId = null;
      this.handler.onAuthLost();
      return;
    }
    if (code === CLOSE.invalid) {
      this.sessionId = null;
      this.lastSeq = 0;
    }
    if (this.freshNow) {
      this.freshNow = false;
      this.connect();
    } else {
      this.scheduleRetry();
    }
  }

  private scheduleRetry(): void {
    if (this.stopped) return;
    const delay = retryDelay(this.attempt, this.random());
    this.attempt++;
    this.handler.onStatus(this.attempt > OFFLINE_AFTER || this.offline() ? 'offline' : 'reconnecting', delay);
    this.cancelRetry();
    this.retry = this.timers.setTimeout(() => {
      this.retry = null;
      this.connect();
    }, delay);
  }

  private cancelRetry(): void {
    if (this.retry !== null) this.timers.clearTimeout(this.retry);
    this.retry = null;
  }

  private clearPongWait(): void {
    if (this.pongWait !== null) this.timers.clearTimeout(this.pongWait);
    this.pongWait = null;
  }

  private clearIdentifyWait(): void {
    if (this.identifyWait !== null) this.timers.clearTimeout(this.identifyWait);
    this.identifyWait = null;
  }

  private stopHeartbeat(): void {
    if (this.heartbeat !== null) this.timers.clearInterval(this.heartbeat);
    this.heartbeat = null;
  }

  private tearDown(code?: number): void {
    this.stopHeartbeat();
    this.clearIdentifyWait();
    this.clearPongWait();
    this.identified = false;
    const ws = this.ws;
    if (ws === null) return;
    this.ws = null;
    // Handlers become no-ops rather than null: some socket implementations report a close of a
    // still-connecting socket as an error event, which must not go unheard.
    ws.onopen = ignore;
    ws.onmessage = ignore;
    ws.onclose = ignore;
    ws.onerror = ignore;
    if (code === undefined || (ws.readyState !== OPEN && ws.readyState !== CONNECTING)) return;
    try {
      ws.close(code === CLOSE_DEAD ? CLOSE_DEAD : CLOSE_NORMAL);
    } catch {
      // closing is best effort
    }
  }
}
