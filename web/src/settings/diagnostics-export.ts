// Gathers what the diagnostics report needs (the server check, the audio devices, the process
// figures over one second) and hands the composed text to the native side to save.
import { composeReport, type ReportDevice, type ReportInput, type ServerCheck } from './diagnostics';
import { readStats, type ProcessStats } from './stats-poll';

export const SERVER_CHECK_MS = 4000;
export const STATS_PAUSE_MS = 1000;

type Fetch = (url: string, init: RequestInit) => Promise<Pick<Response, 'ok' | 'json'>>;

/** GET origin + "/version" without credentials, cut off after 4 s (body included). */
export async function checkServer(origin: string, fetcher: Fetch): Promise<ServerCheck> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), SERVER_CHECK_MS);
  try {
    const response = await fetcher(`${origin}/version`, { signal: abort.signal, credentials: 'omit', cache: 'no-store' });
    if (!response.ok) return { reachable: true, version: null };
    const body = (await response.json().catch(() => null)) as { server?: unknown } | null;
    return { reachable: true, version: typeof body?.server === 'string' ? body.server : null };
  } catch {
    return { reachable: false, version: null };
  } finally {
    clearTimeout(timer);
  }
}

/** Two readings a second apart, so that the processor share covers that second; none on a failure. */
export async function measureStats(processStats: () => Promise<unknown>, sleep: (ms: number) => Promise<void>): Promise<ProcessStats | null> {
  try {
    await processStats();
    await sleep(STATS_PAUSE_MS);
    return readStats(await processStats());
  } catch {
    return null;
  }
}

export async function listDevices(enumerate: () => Promise<readonly ReportDevice[]>): Promise<ReportDevice[]> {
  try {
    return (await enumerate()).map(({ kind, label, deviceId }) => ({ kind, label, deviceId }));
  } catch {
    return [];
  }
}

export interface ExportDeps {
  fetch: Fetch;
  enumerateDevices: () => Promise<readonly ReportDevice[]>;
  processStats: () => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  save: (report: string) => Promise<string>;
  now: () => Date;
  /** The current server's address, or empty. */
  server: () => string;
  /** Everything else of the report, read when the measurements are in. */
  facts: () => Promise<Omit<ReportInput, 'created' | 'server' | 'check' | 'stats' | 'devices'>>;
}

/** Composes and saves the report; answers the saved file's path, or rejects with the failure. */
export async function exportDiagnostics(deps: ExportDeps): Promise<string> {
  const server = deps.server();
  const [check, devices, stats] = await Promise.all([
    server === '' ? null : checkServer(server, deps.fetch),
    listDevices(deps.enumerateDevices),
    measureStats(deps.processStats, deps.sleep),
  ]);
  const report = composeReport({ ...(await deps.facts()), created: deps.now().toISOString(), server, check, stats, devices });
  return deps.save(report);
}
