// The page's side of the self-update: when to ask the server for a newer version, the background
// download while auto-update is on, the install with its progress, and the status that the update
// banner and the about pane show.
import { untrack } from 'svelte';
import { listen as nativeListen, NativeBridge, type NativeEvent } from '../core/bridge';
import { forwardLog, type LogLevel } from '../core/log-forwarder';
import { saveSettings, settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import { store as appStore } from '../core/store.svelte';

export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 86_400_000;
export const RETRY_MS = 1_800_000;

export type UpdateStatus = 'idle' | 'checking' | 'current' | 'available' | 'ready' | 'installing' | 'error' | 'unavailable';

export interface UpdateInfo {
  version: string;
  notes?: string | null;
  date?: string | null;
}

type Native = Pick<typeof NativeBridge, 'updateCheck' | 'updateDownload' | 'updateInstall' | 'updateDiscard'>;

export interface UpdaterDeps {
  inShell: boolean;
  native: Native;
  listen: (event: NativeEvent, handler: (payload: unknown) => void) => Promise<() => void>;
  /** The current server address and whether the program has an updater. */
  server: () => string;
  hasUpdater: () => boolean;
  log: (level: LogLevel, ...values: unknown[]) => void;
}

const defaultDeps = (): UpdaterDeps => ({
  inShell: shellPresent,
  native: NativeBridge,
  listen: nativeListen,
  server: () => appStore.server,
  hasUpdater: () => appStore.info.updater,
  log: forwardLog,
});

// Failures that no retry can mend: this program or this server cannot update.
const UNAVAILABLE = new Set(['insecure_server', 'not_configured']);

const text = (error: unknown): string => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));

export class UpdaterStore {
  status = $state<UpdateStatus>('idle');
  info = $state<UpdateInfo | null>(null);
  error = $state<string | null>(null);
  progress = $state<number | null>(null);
  dismissed = $state<string | null>(null);
  started = $state(false);
  checkedFor = $state<string | null>(null);
  retry: ReturnType<typeof setTimeout> | null = null;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private readonly deps: UpdaterDeps;

  constructor(overrides: Partial<UpdaterDeps> = {}) {
    this.deps = { ...defaultDeps(), ...overrides };
  }

  get bannerVisible(): boolean {
    return (this.status === 'available' || this.status === 'ready') && this.info !== null && this.dismissed !== this.info.version;
  }

  /** Runs untracked: the root calls it from a reaction that should follow only the phase. */
  start(): void {
    untrack(() => this.startNow());
  }

  private startNow(): void {
    if (!this.deps.inShell) return;
    if (!this.started) {
      this.started = true;
      this.timers.push(setTimeout(() => void this.check(), FIRST_CHECK_MS));
      this.timers.push(setInterval(() => void this.check(), CHECK_EVERY_MS));
      return;
    }
    if (this.checkedFor !== null && this.checkedFor !== this.deps.server() && this.status !== 'installing') {
      this.status = 'idle';
      this.info = null;
      this.error = null;
      this.checkedFor = null;
      void this.check();
    }
  }

  async check(): Promise<void> {
    const server = this.deps.server();
    if (!this.deps.inShell || server === '' || this.status === 'checking' || this.status === 'installing') return;
    if (!this.deps.hasUpdater()) {
      this.status = 'unavailable';
      this.error = 'not_configured';
      return;
    }
    this.cancelRetry();
    this.status = 'checking';
    this.error = null;
    this.checkedFor = server;
    try {
      const info = (await this.deps.native.updateCheck(server)) as UpdateInfo | null;
      this.info = info ?? this.info;
      this.status = info ? 'available' : 'current';
    } catch (error) {
      const message = text(error);
      this.error = message;
      if (UNAVAILABLE.has(message)) {
        this.status = 'unavailable';
      } else {
        this.status = 'error';
        this.deps.log('warn', 'update check failed:', message);
        this.retry = setTimeout(() => {
          this.retry = null;
          void this.check();
        }, RETRY_MS);
      }
      return;
    }
    if (this.status === 'available' && settings.autoUpdate) await this.prepare();
  }

  async prepare(): Promise<void> {
    try {
      await this.deps.native.updateDownload(this.deps.server());
      if (this.status === 'available') this.status = 'ready';
    } catch (error) {
      this.deps.log('warn', 'update download failed:', text(error));
    }
  }

  setAuto(on: boolean): void {
    settings.autoUpdate = on;
    saveSettings();
    if (on) {
      if (this.status === 'available') void this.prepare();
      return;
    }
    this.deps.native.updateDiscard().catch(() => {});
    if (this.status === 'ready') this.status = 'available';
  }

  async install(): Promise<void> {
    if (this.status !== 'available' && this.status !== 'ready') return;
    this.progress = this.status === 'ready' ? 1 : 0;
    this.status = 'installing';
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await this.deps.listen('update-progress', (payload) => this.onProgress(payload));
      await this.deps.native.updateInstall();
    } catch (error) {
      const message = text(error);
      this.status = 'error';
      this.error = message;
      this.deps.log('warn', 'update install failed:', message);
    } finally {
      unlisten?.();
    }
  }

  private onProgress(payload: unknown): void {
    const { done, total } = (payload ?? {}) as { done?: unknown; total?: unknown };
    if (typeof total !== 'number' || total === 0 || typeof done !== 'number') this.progress = null;
    else this.progress = Math.min(1, done / total);
  }

  private cancelRetry(): void {
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
  }

  /** Ends the timers (tests). */
  stop(): void {
    this.cancelRetry();
    for (const timer of this.timers.splice(0)) clearTimeout(timer);
  }
}

export const updater = new UpdaterStore();
