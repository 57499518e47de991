// The about pane's link to the running page: the system versions from the native side and the
// export's inputs read from the stores, the voice session and the settings.
import { NativeBridge } from '../core/bridge';
import { settings } from '../core/settings.svelte';
import { store } from '../core/store.svelte';
import { currentLanguage } from '../core/strings/i18n.svelte';
import { voice } from '../voice/voice-service';
import type { ReportDevice } from './diagnostics';
import type { ExportDeps } from './diagnostics-export';

export interface SystemInfo {
  windows: string;
  webview2: string;
}

const NO_SYSTEM_INFO: SystemInfo = { windows: '', webview2: '' };

export async function readSystemInfo(): Promise<SystemInfo> {
  try {
    const answer = (await NativeBridge.systemInfo()) as Partial<Record<keyof SystemInfo, unknown>>;
    const text = (value: unknown) => (typeof value === 'string' ? value : '');
    return { windows: text(answer.windows), webview2: text(answer.webview2) };
  } catch {
    return NO_SYSTEM_INFO;
  }
}

// Whether I share a stream and how many I watch, as my own voice state tells the others.
function ownStreams(): { streaming: boolean; watching: number } {
  const own = store.me ? store.voiceStates[store.me.id] : undefined;
  return { streaming: own?.streaming === true, watching: Array.isArray(own?.watching) ? own.watching.length : 0 };
}

/** The export's inputs in the running page; `system` is the pane's one `system_info` request. */
export function liveExportDeps(system: Promise<SystemInfo>): ExportDeps {
  return {
    fetch: (url, init) => fetch(url, init),
    enumerateDevices: () => navigator.mediaDevices.enumerateDevices(),
    processStats: () => NativeBridge.processStats(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    save: (report) => NativeBridge.diagnosticsExport(report),
    now: () => new Date(),
    server: () => store.server,
    facts: async () => ({
      version: store.info.version,
      dev: store.info.dev,
      profile: store.info.profile,
      ...(await system),
      userAgent: navigator.userAgent,
      language: currentLanguage(),
      signedIn: store.me !== null,
      gateway: store.conn,
      voice: { status: voice.status, encrypted: voice.encrypted, ping: voice.ping, ...ownStreams() },
      settings: $state.snapshot(settings),
    }),
  };
}
