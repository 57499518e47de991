import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHECK_DEADLINE_MS, GatewayClient, gatewayUrl, HEARTBEAT_MS, PONG_DEADLINE_MS, retryDelay, type GatewaySocket, type GatewayState } from './gateway';

// A socket driven by the test: `open`, `receive` and `serverClose` play the server's part.
class FakeSocket implements GatewaySocket {
  readyState = 0;
  onopen: GatewaySocket['onopen'] = null;
  onmessage: GatewaySocket['onmessage'] = null;
  onclose: GatewaySocket['onclose'] = null;
  onerror: GatewaySocket['onerror'] = null;
  sent: string[] = [];
  closedWith: number[] = [];
  constructor(readonly url: string) {}
  send(text: string) {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(text);
  }
  close(code = 1000) {
    this.closedWith.push(code);
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }
  serverClose(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  ops() {
    return this.sent.map((text) => JSON.parse(text).op);
  }
}

function setup(options: { random?: number; failConnects?: number } = {}) {
  const sockets: FakeSocket[] = [];
  const statuses: [GatewayState, number | undefined][] = [];
  const events: [string, unknown][] = [];
  let authLost = 0;
  let failures = options.failConnects ?? 0;
  const gw = new GatewayClient({
    url: 'ws://127.0.0.1:9/ws',
    token: 'tok',
    random: () => options.random ?? 0,
    socket: (url) => {
      if (failures > 0) {
        failures--;
        throw new Error('refused');
      }
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    handler: {
      onEvent: (op, data) => events.push([op, data]),
      onStatus: (state, delay) => statuses.push([state, delay]),
      onAuthLost: () => authLost++,
    },
  });
  const last = () => sockets[sockets.length - 1];
  const ready = (sessionId = 'g1', s?: number) => {
    last().open();
    last().receive({ op: 'ready', d: { sessionId }, ...(s ? { s } : {}) });
  };
  return { gw, sockets, statuses, events, last, ready, authLost: () => authLost };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('gateway address and back-off', () => {
  it.each([
    ['https://chat.example.org', 'wss://chat.example.org/ws'],
    ['http://127.0.0.1:8080', 'ws://127.0.0.1:8080/ws'],
  ])('%s gives %s', (base, url) => expect(gatewayUrl(base)).toBe(url));

  it.each([
    [0, 0, 1000],
    [1, 0, 2000],
    [4, 0, 16000],
    [5, 0, 30000],
    [9, 0, 30000],
    [0, 0.5, 1150],
    [3, 0.9999, 10400],
    [40, 0.999999, 39000],
  ])('retry %i with r=%f waits %i ms', (attempt, r, ms) => expect(retryDelay(attempt, r)).toBe(ms));
});

describe('connecting and identifying', () => {
  it('identifies on open, resumes with the last sequence later, and reports the states', () => {
    const t = setup();
    t.gw.start();
    expect(t.last().url).toBe('ws://127.0.0.1:9/ws');
    expect(t.last().sent).toEqual([]);
    t.ready('g1', 7);
    expect(JSON.parse(t.last().sent[0])).toEqual({ op: 'identify', d: { token: 'tok', protocolVersion: 1 } });
    expect(t.gw.lastSeq).toBe(0);
    t.last().receive({ op: 'message_create', d: { id: '5' }, s: 2 });
    t.last().receive({ op: 'typing_start', d: {}, s: 3 });
    t.last().serverClose(1006);
    vi.advanceTimersByTime(1000);
    t.last().open();
    expect(JSON.parse(t.last().sent[0]).d).toEqual({ token: 'tok', protocolVersion: 1, resume: { sessionId: 'g1', lastSeq: 3 } });
    t.last().receive({ op: 'resumed', s: 4 });
    expect(t.statuses).toEqual([['connecting', undefined], ['ready', undefined], ['reconnecting', 1000], ['reconnecting', undefined], ['ready', undefined]]);
    expect(t.events.map(([op]) => op)).toEqual(['ready', 'message_create', 'typing_start', 'resumed']);
  });

  it('keeps pong and invalid_session to itself and ignores frames that are no JSON text', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.last().receive('{"op":');
    t.last().receive('[1,2]');
    t.last().onmessage?.({ data: new ArrayBuffer(4) });
    t.last().receive({ op: 'pong' });
    t.last().receive({ op: 'invalid_session' });
    expect(t.events.map(([op]) => op)).toEqual(['ready']);
  });

  it('after invalid_session and the close, connects at once and identifies afresh', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.last().receive({ op: 'x', s: 9 });
    t.last().receive({ op: 'invalid_session' });
    t.last().serverClose(4001);
    expect(t.sockets).toHaveLength(2);
    t.last().open();
    expect(JSON.parse(t.last().sent[0]).d.resume).toBeUndefined();
  });

  it('a server that accepts the socket but never answers identify is dropped and retried', () => {
    const t = setup();
    t.gw.start();
    t.last().open();
    vi.advanceTimersByTime(29_999);
    expect(t.sockets[0].closedWith).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(t.sockets[0].closedWith).toEqual([4000]);
    expect(t.statuses.at(-1)).toEqual(['reconnecting', 1000]);
    vi.advanceTimersByTime(1000);
    expect(t.sockets).toHaveLength(2);
    t.ready();
    // Past the identify deadline, with every ping answered.
    for (let i = 0; i < 4; i++) {
      vi.advanceTimersByTime(HEARTBEAT_MS);
      t.last().receive({ op: 'pong' });
    }
    expect(t.sockets[1].closedWith).toEqual([]);
  });
});

describe('close codes', () => {
  it.each([
    [4000, 'reconnect', 'g1'],
    [4001, 'reconnect', null],
    [4004, 'stop', null],
    [4005, 'stop', null],
    [4008, 'reconnect', 'g1'],
    [4009, 'reconnect', 'g1'],
    [1011, 'reconnect', 'g1'],
  ] as const)('close %i: %s, session afterwards %s', (code, effect, sessionId) => {
    const t = setup();
    t.gw.start();
    t.ready('g1');
    t.last().receive({ op: 'x', s: 5 });
    t.last().serverClose(code);
    expect(t.gw.sessionId).toBe(sessionId);
    vi.advanceTimersByTime(1000);
    if (effect === 'stop') {
      expect([t.sockets.length, t.authLost(), t.gw.stopped]).toEqual([1, 1, true]);
      expect(t.statuses.map(([s]) => s)).not.toContain('offline');
      expect(t.statuses.at(-1)).toEqual(['ready', undefined]);
    } else {
      expect([t.sockets.length, t.authLost()]).toEqual([2, 0]);
      expect(t.gw.lastSeq).toBe(code === 4001 ? 0 : 5);
    }
  });

  it('ignores the close of a socket it already dropped', () => {
    const t = setup();
    t.gw.start();
    const first = t.last();
    first.open();
    vi.advanceTimersByTime(30_000);
    vi.advanceTimersByTime(1000);
    first.serverClose(4004);
    expect([t.authLost(), t.sockets.length, t.gw.stopped]).toEqual([0, 2, false]);
  });

  it('stop closes with 1000, forgets the session and never reconnects', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.last().receive({ op: 'x', s: 3 });
    t.gw.stop();
    expect(t.sockets[0].closedWith).toEqual([1000]);
    expect([t.gw.sessionId, t.gw.lastSeq]).toEqual([null, 0]);
    vi.advanceTimersByTime(120_000);
    expect(t.sockets).toHaveLength(1);
  });
});

describe('heartbeat', () => {
  const pings = (socket: FakeSocket) => socket.sent.filter((text) => text === '{"op":"ping"}').length;

  it('pings every 10 s and, without an answer within 5 s, drops the socket, shows offline and resumes at once', () => {
    const t = setup();
    t.gw.start();
    t.ready('g1');
    t.last().receive({ op: 'message_create', d: {}, s: 7 });
    const rows: [number, number, number[]][] = [
      // ms advanced, pings sent so far, close codes so far
      [9_999, 0, []],
      [1, 1, []],
      [4_999, 1, []],
      [1, 1, [4000]],
    ];
    for (const [ms, count, codes] of rows) {
      vi.advanceTimersByTime(ms);
      expect([pings(t.sockets[0]), t.sockets[0].closedWith]).toEqual([count, codes]);
    }
    expect(t.sockets).toHaveLength(2);
    expect(t.statuses.at(-1)).toEqual(['offline', undefined]);
    t.last().open();
    expect(JSON.parse(t.last().sent[0]).d.resume).toEqual({ sessionId: 'g1', lastSeq: 7 });
    t.last().receive({ op: 'resumed' });
    expect(t.statuses.at(-1)).toEqual(['ready', undefined]);
    // Once back, a retry that follows a plain close is "reconnecting" again.
    t.last().serverClose(1006);
    expect(t.statuses.at(-1)).toEqual(['reconnecting', 1000]);
  });

  it('a pong in time resets the count, so an answering server is never dropped', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    vi.advanceTimersByTime(HEARTBEAT_MS);
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(PONG_DEADLINE_MS - 1);
      t.last().receive({ op: 'pong' });
      vi.advanceTimersByTime(HEARTBEAT_MS - PONG_DEADLINE_MS + 1);
    }
    expect([pings(t.sockets[0]), t.sockets[0].closedWith, t.gw.awaitingPong]).toEqual([11, [], 1]);
  });
});

describe('waking up and checks', () => {
  // A sleep: the wall clock moves on while no timer runs; on waking the overdue timers fire.
  const sleep = (ms: number) => vi.setSystemTime(Date.now() + ms);
  const pings = (socket: FakeSocket) => socket.sent.filter((text) => text === '{"op":"ping"}').length;

  it('a heartbeat tick long after the last one checks with the short deadline and resumes when no answer comes', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    vi.advanceTimersByTime(HEARTBEAT_MS);
    t.last().receive({ op: 'pong' });
    sleep(120_000);
    vi.advanceTimersByTime(HEARTBEAT_MS);
    expect(pings(t.sockets[0])).toBe(2);
    vi.advanceTimersByTime(CHECK_DEADLINE_MS - 1);
    expect(t.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect([t.sockets[0].closedWith, t.sockets.length, t.statuses.at(-1)]).toEqual([[4000], 2, ['offline', undefined]]);
  });

  it('a deadline that comes long after its ping (asleep in between) asks again instead of dropping', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    vi.advanceTimersByTime(HEARTBEAT_MS);
    sleep(120_000);
    vi.advanceTimersByTime(PONG_DEADLINE_MS);
    expect([pings(t.sockets[0]), t.sockets[0].closedWith]).toEqual([2, []]);
    t.last().receive({ op: 'pong' });
    vi.advanceTimersByTime(CHECK_DEADLINE_MS);
    expect([t.sockets.length, t.statuses.at(-1)]).toEqual([1, ['ready', undefined]]);
  });

  it('check pings an identified socket once with the short deadline, and connects at once while a retry waits', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.gw.check();
    t.gw.check();
    expect(pings(t.sockets[0])).toBe(1);
    t.last().receive({ op: 'pong' });
    vi.advanceTimersByTime(CHECK_DEADLINE_MS);
    expect(t.sockets[0].closedWith).toEqual([]);
    t.gw.check();
    vi.advanceTimersByTime(CHECK_DEADLINE_MS);
    expect(t.sockets).toHaveLength(2);
    t.last().serverClose(1006);
    expect(t.sockets).toHaveLength(2);
    t.gw.check();
    expect(t.sockets).toHaveLength(3);
  });

  it('with the system offline, a connection that does not answer shows offline at once and stays so until back', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.gw.setSystemOnline(false);
    vi.advanceTimersByTime(CHECK_DEADLINE_MS);
    // The reconnect fails at once; its retry is "offline" from the first on.
    t.last().serverClose(1006);
    expect(t.statuses.slice(-2)).toEqual([
      ['offline', undefined],
      ['offline', 1000],
    ]);
    // Back: the waiting retry is not waited for.
    t.gw.setSystemOnline(true);
    expect(t.sockets).toHaveLength(3);
    t.ready();
    expect(t.statuses.at(-1)).toEqual(['ready', undefined]);
  });

  it('a local server that still answers while the system is offline stays connected', () => {
    const t = setup();
    t.gw.start();
    t.ready();
    t.gw.setSystemOnline(false);
    for (let i = 0; i < 6; i++) {
      t.last().receive({ op: 'pong' });
      vi.advanceTimersByTime(HEARTBEAT_MS);
    }
    expect([t.sockets.length, t.statuses.at(-1)]).toEqual([1, ['ready', undefined]]);
  });
});

describe('retries', () => {
  it('reports reconnecting three times, then offline, and a success resets the count', () => {
    const t = setup({ failConnects: 4 });
    t.gw.start();
    for (const ms of [1000, 2000, 4000, 8000]) vi.advanceTimersByTime(ms);
    expect(t.statuses.filter(([, delay]) => delay !== undefined)).toEqual([
      ['reconnecting', 1000],
      ['reconnecting', 2000],
      ['reconnecting', 4000],
      ['offline', 8000],
    ]);
    t.ready();
    expect(t.gw.attempt).toBe(0);
    t.last().serverClose(1006);
    expect(t.statuses.at(-1)).toEqual(['reconnecting', 1000]);
  });

  it('nudge connects at once while a retry waits, and does nothing while a socket connects', () => {
    const t = setup({ failConnects: 1 });
    t.gw.start();
    expect(t.sockets).toHaveLength(0);
    t.gw.nudge();
    expect(t.sockets).toHaveLength(1);
    t.gw.nudge();
    expect(t.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1000);
    expect(t.sockets).toHaveLength(1);
  });
});

describe('send queue', () => {
  it('keeps the newest operation of each name and flushes in queue order on identification', () => {
    const t = setup();
    t.gw.start();
    t.gw.send('presence_set', { status: 'idle' });
    t.gw.send('voice_state_set', { muted: true });
    t.gw.send('presence_set', { status: 'dnd' });
    t.gw.send('presence', { status: 'x' });
    t.ready();
    expect(t.last().sent.slice(1)).toEqual([
      '{"op":"voice_state_set","d":{"muted":true}}',
      '{"op":"presence_set","d":{"status":"dnd"}}',
      '{"op":"presence","d":{"status":"x"}}',
    ]);
    t.gw.send('agent_status', { sessions: [] });
    expect(t.last().sent.at(-1)).toBe('{"op":"agent_status","d":{"sessions":[]}}');
    expect(t.gw.queue).toEqual([]);
  });

  it('queues while open but not yet identified', () => {
    const t = setup();
    t.gw.start();
    t.last().open();
    t.gw.send('presence_set', { status: 'online' });
    expect(t.last().ops()).toEqual(['identify']);
    t.last().receive({ op: 'ready', d: { sessionId: 'g' } });
    expect(t.last().ops()).toEqual(['identify', 'presence_set']);
  });
});
