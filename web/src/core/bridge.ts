import { shell } from './shell';

export type NativeEvent =
  | 'toast'
  | 'input'
  | 'tray'
  | 'deep-link'
  | 'quit-requested'
  | 'agent'
  | 'update-progress'
  | 'stream-audio-ended'
  | 'download-progress'
  | 'memory-target';

// The keys and their order are those the native `app_info` answers with.
export interface AppInfo {
  profile: string;
  version: string;
  startMinimized: boolean;
  dev: boolean;
  computerName: string;
  startedAt: number;
  updater: boolean;
}

/** What the page shows outside the shell, where nothing native answers. */
export const PLACEHOLDER_APP_INFO: AppInfo = Object.freeze({
  profile: 'default',
  version: '0.0.0',
  startMinimized: false,
  dev: true,
  computerName: '',
  startedAt: 0,
  updater: false,
});

export interface ToastAction {
  label: string;
  args: string;
}

export interface Toast {
  title: string;
  body: string;
  tag: string;
  args: string;
  actions?: ToastAction[];
  call?: boolean;
}

/** The stored sign-in of one server; its fields beyond these belong to the sign-in module. */
export interface StoredSession {
  server: string;
  token: string;
  userId?: string;
  deviceId?: string;
  [key: string]: unknown;
}

export type InputEvent = { kind: string; [key: string]: unknown };
export type Json = Record<string, unknown>;

function call<T = unknown>(name: string, args?: Json): Promise<T> {
  return shell().invoke(name, args) as Promise<T>;
}

/** Subscribes to a native event (target "any"); resolves to the function that ends it. */
export function listen<T = unknown>(event: NativeEvent, handler: (payload: T) => void): Promise<() => void> {
  return shell().listen(event, (payload) => handler(payload as T));
}

/** Turns the stored text of a session into a session for exactly this server, or nothing. */
export function parseStoredSession(text: unknown, server: string): StoredSession | null {
  if (typeof text !== 'string' || text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const session = value as Record<string, unknown>;
  if (typeof session.token !== 'string' || session.token === '') return null;
  if (session.server !== server) return null;
  return session as StoredSession;
}

export const NativeBridge = {
  appInfo: () => call<AppInfo>('app_info'),
  takePendingInvite: () => call<string | null>('take_pending_invite'),
  idleSeconds: () => call<number>('idle_seconds'),
  autostartGet: () => call<boolean>('autostart_get'),
  autostartSet: (enabled: boolean) => call<void>('autostart_set', { enabled }),
  setCloseToTray: (enabled: boolean) => call<void>('set_close_to_tray', { enabled }),
  trayUpdate: (state: Json) => call<void>('tray_update', { state }),
  notifyShow: (toast: Toast) => call<void>('notify_show', { toast }),
  notifyClear: (tag: string) => call<void>('notify_clear', { tag }),
  taskbarBadge: (on: boolean, label: string) => call<void>('taskbar_badge', { on, label }),
  windowShow: () => call<void>('window_show'),
  // Informational: the taskbar button flashes until the window is looked at.
  requestAttention: () => call<void>('plugin:window|request_user_attention', { label: 'main', value: 2 }),
  settingsLoad: () => call<string>('settings_load'),
  settingsSave: (json: string) => call<void>('settings_save', { json }),
  sessionGet: async (server: string) => parseStoredSession(await call('session_get', { server }), server),
  sessionSet: (session: StoredSession) =>
    call<void>('session_set', { server: session.server, json: JSON.stringify(session) }),
  sessionClear: (server: string) => call<void>('session_clear', { server }),
  deviceKey: (server: string, create: boolean) => call<string | null>('device_key', { server, create }),
  deviceKeyReset: (server: string) => call<void>('device_key_reset', { server }),
  e2eeOpen: (server: string, ciphertext: string) => call<string>('e2ee_open', { server, ciphertext }),
  e2eeSeal: (publicKey: string, mediaKey: string) => call<string>('e2ee_seal', { publicKey, mediaKey }),
  e2eeNewKey: () => call<string>('e2ee_new_key'),
  keyFingerprint: (publicKey: string) => call<string>('key_fingerprint', { publicKey }),
  inputStart: (config: Json) => call<void>('input_start', { config }),
  inputRecord: () => call<void>('input_record'),
  inputStop: () => call<void>('input_stop'),
  keyName: (code: number) => call<string | null>('key_name', { code }),
  memoryTrim: () => call<void>('memory_trim'),
  agentListen: (on: boolean, project: boolean) => call<void>('agent_listen', { on, project }),
  agentHookPath: () => call<string | null>('agent_hook_path'),
  agentSelftest: () => call<void>('agent_selftest'),
  setMemorySaver: (enabled: boolean) => call<void>('set_memory_saver', { enabled }),
  processStats: () => call<Json>('process_stats'),
  audioSessions: () => call<unknown>('audio_sessions'),
  logWrite: (level: string, message: string) => call<void>('log_write', { level, message }),
  logsOpen: () => call<void>('logs_open'),
  systemInfo: () => call<Json>('system_info'),
  diagnosticsExport: (report: string) => call<string>('diagnostics_export', { report }),
  downloadStart: (server: string, url: string, name: string) =>
    call<{ id: number; name: string; folder: string; path: string }>('download_start', { server, url, name }),
  revealFile: (path: string) => call<void>('plugin:opener|reveal_item_in_dir', { path }),
  updateCheck: (server: string) => call<Json | null>('update_check', { server }),
  updateDownload: (server: string) => call<void>('update_download', { server }),
  updateInstall: () => call<void>('update_install'),
  updateDiscard: () => call<void>('update_discard'),
  quit: () => call<void>('app_quit'),
  // The shell hears this event itself and hands the text to the screen reader.
  announce: (text: string, assertive: boolean) =>
    call<void>('plugin:event|emit', { event: 'announce', payload: { text, assertive } }),
  onToast: (handler: (args: string) => void) => listen<string>('toast', handler),
  onInput: (handler: (event: InputEvent) => void) => listen<InputEvent>('input', handler),
};
