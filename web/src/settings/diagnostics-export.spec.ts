// @vitest-environment node
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { checkServer, exportDiagnostics, SERVER_CHECK_MS, STATS_PAUSE_MS, type ExportDeps } from './diagnostics-export';

// A real HTTP server on loopback; each path answers its own way.
let server: Server;
let origin = '';
const requests: IncomingMessage[] = [];
const ANSWERS: Record<string, (res: import('node:http').ServerResponse) => void> = {
  '/ok/version': (res) => res.writeHead(200, { 'content-type': 'application/json' }).end('{"server":"2.4.0"}'),
  '/noversion/version': (res) => res.writeHead(200, { 'content-type': 'application/json' }).end('{"name":"x"}'),
  '/garbled/version': (res) => res.writeHead(200).end('not json'),
  '/failing/version': (res) => res.writeHead(503).end('{"server":"2.4.0"}'),
  '/silent/version': () => {},
};

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push(req);
    (ANSWERS[req.url ?? ''] ?? ((r) => r.writeHead(404).end()))(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

describe('checkServer', () => {
  it.each([
    ['ok', { reachable: true, version: '2.4.0' }],
    ['noversion', { reachable: true, version: null }],
    ['garbled', { reachable: true, version: null }],
    ['failing', { reachable: true, version: null }],
  ])('%s', async (path, check) => {
    expect(await checkServer(`${origin}/${path}`, fetch)).toEqual(check);
  });

  it('asks /version directly under the address, without authorisation', async () => {
    requests.length = 0;
    await checkServer(`${origin}/ok`, fetch);
    expect(requests.map((r) => r.url)).toEqual(['/ok/version']);
    expect(requests[0].headers.authorization).toBeUndefined();
    expect(requests[0].headers.cookie).toBeUndefined();
  });

  it('gives up after 4 s on a server that never answers', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let done = false;
      const check = checkServer(`${origin}/silent`, fetch).finally(() => (done = true));
      await vi.advanceTimersByTimeAsync(SERVER_CHECK_MS - 1);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await check).toEqual({ reachable: false, version: null });
    } finally {
      vi.useRealTimers();
    }
  });

  it('finds nobody at a closed port', async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((resolve) => closed.close(resolve));
    expect(await checkServer(`http://127.0.0.1:${port}`, fetch)).toEqual({ reachable: false, version: null });
  });
});

function deps(overrides: Partial<ExportDeps> = {}) {
  const saved: string[] = [];
  const pauses: number[] = [];
  let reading = 0;
  const all: ExportDeps = {
    fetch,
    enumerateDevices: async () => [{ kind: 'audioinput', label: 'Mic', deviceId: 'default' }],
    processStats: async () => ({ workingSet: ++reading * 1_048_576, privateBytes: 1_048_576, cpuPercent: reading === 1 ? null : 7, processes: 3 }),
    sleep: async (ms) => void pauses.push(ms),
    save: async (report) => {
      saved.push(report);
      return '/home/me/Downloads/quillmarch-diagnose-20260301-090507.txt';
    },
    now: () => new Date(Date.UTC(2026, 2, 1, 9, 5, 7, 123)),
    server: () => `${origin}/ok`,
    facts: async () => ({
      version: '0.1.17',
      dev: false,
      profile: 'default',
      windows: 'Debian',
      webview2: '102',
      userAgent: 'UA',
      language: 'en',
      signedIn: true,
      gateway: 'connected',
      voice: { status: 'idle', encrypted: false, ping: null, streaming: false, watching: 0 },
      settings: defaultSettings(),
    }),
    ...overrides,
  };
  return { all, saved, pauses };
}

describe('exportDiagnostics', () => {
  it('saves the composed report with the second reading, the check and the devices, and answers the path', async () => {
    const { all, saved, pauses } = deps();
    expect(await exportDiagnostics(all)).toBe('/home/me/Downloads/quillmarch-diagnose-20260301-090507.txt');
    expect(pauses).toEqual([STATS_PAUSE_MS]);
    expect(saved).toHaveLength(1);
    const report = saved[0];
    expect(report).toContain('created            2026-03-01T09:05:07.123Z\n');
    expect(report).toContain('server             127.0.0.1:');
    expect(report).toContain('server reachable   true\nserver version     2.4.0\n');
    expect(report).toContain('memory (WS)        2.0 MB\nprivate bytes      1.0 MB\ncpu                7.0 %\nprocesses          3\n\n');
    expect(report).toContain('audio devices:\n  audioinput   Mic [default]\n');
  });

  it('checks the server while the process figures are being measured', async () => {
    let release = () => {};
    let asked = false;
    const { all, saved } = deps({
      sleep: () => new Promise((resolve) => (release = resolve)),
      fetch: (url, init) => {
        asked = true;
        return fetch(url, init);
      },
    });
    const running = exportDiagnostics(all);
    await vi.waitFor(() => expect(asked).toBe(true));
    expect(saved).toEqual([]);
    release();
    await running;
    expect(saved).toHaveLength(1);
  });

  it.each<[string, Partial<ExportDeps>, string[], string[]]>([
    ['no server set', { server: () => '' }, ['server             –\nserver reachable   –\n'], []],
    ['a failing first reading', { processStats: vi.fn().mockRejectedValueOnce('x').mockResolvedValue({}) }, ['watching           0\n\naudio devices:'], ['memory (WS)']],
    ['a failing second reading', { processStats: vi.fn().mockResolvedValueOnce({}).mockRejectedValue('x') }, [], ['memory (WS)']],
    ['a failing device list', { enumerateDevices: () => Promise.reject(new Error('denied')) }, ['audio devices:\n  –\n'], []],
  ])('%s', async (_, overrides, present, absent) => {
    const { all, saved } = deps(overrides);
    await exportDiagnostics(all);
    for (const part of present) expect(saved[0]).toContain(part);
    for (const part of absent) expect(saved[0]).not.toContain(part);
  });

  it('rejects with the native failure', async () => {
    const { all } = deps({ save: () => Promise.reject('too_large') });
    await expect(exportDiagnostics(all)).rejects.toBe('too_large');
  });
});
