import { NativeBridge } from './bridge';
import { boundKnownKeys } from './known-keys';
import { checkSettings, defaultServerEntry, defaultSettings, type ServerEntry, type Settings } from './settings-check';
import { normalizeServer } from './server-address';
import { inShell } from './shell';

export type { ServerEntry, Settings } from './settings-check';

const SAVE_DELAY_MS = 400;

/** The page's local settings; modules change fields directly and then call `saveSettings`. */
export const settings: Settings = $state(defaultSettings());

interface Storage {
  enabled: boolean;
  load: () => Promise<string>;
  save: (json: string) => Promise<unknown>;
}

let storage: Storage = {
  enabled: inShell,
  load: () => NativeBridge.settingsLoad(),
  save: (json) => NativeBridge.settingsSave(json),
};
let timer: ReturnType<typeof setTimeout> | null = null;
let refusedHandler: (reason: string) => void = () => {};
let lastSaveRefused = false;

/** Lets tests stand in for the native side. */
export function useSettingsStorage(next: Storage): void {
  storage = next;
}

/** Tells the user when a save is refused: once, until a save succeeds again. */
export function onSettingsSaveRefused(handler: (reason: string) => void): void {
  refusedHandler = handler;
}

/** Reads the stored settings once at start; any failure keeps the defaults. */
export async function loadSettings(): Promise<void> {
  if (!storage.enabled) return;
  let loaded: Settings;
  try {
    loaded = checkSettings(JSON.parse(await storage.load()));
  } catch {
    // The defaults again: the desktop they depend on may have been learnt since the page began.
    loaded = defaultSettings();
  }
  Object.assign(settings, loaded);
}

/** Schedules one save 400 ms after the last change. */
export function saveSettings(): void {
  if (!storage.enabled) return;
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => void writeSettings(), SAVE_DELAY_MS);
}

/** Writes a scheduled save at once, before the page goes away; nothing when none is pending. */
export async function flushSettings(): Promise<void> {
  if (timer === null) return;
  await writeSettings();
}

async function writeSettings(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  boundKnownKeys(settings.servers, settings.server);
  try {
    await storage.save(JSON.stringify($state.snapshot(settings)));
    lastSaveRefused = false;
  } catch (error) {
    // A refused save loses every change since the last one at the next start: say so once.
    const reason = typeof error === 'string' ? error : String(error);
    console.warn('settings save refused', reason);
    if (!lastSaveRefused) refusedHandler(reason);
    lastSaveRefused = true;
  }
}

/** The entry of a server, created from the defaults when missing. */
export function serverEntry(origin: string = settings.server): ServerEntry {
  // Only origins are keys; anything else gets a detached entry, so no stored text can name an
  // inherited property ("toString", "__proto__") of the reactive object.
  if (normalizeServer(origin) !== origin) return defaultServerEntry();
  if (!Object.keys(settings.servers).includes(origin)) settings.servers[origin] = defaultServerEntry();
  return settings.servers[origin];
}
