// The page's one media-key manager, wired to the native sealing commands, the REST client, the
// server's known device keys and the state store's events from the start: a member who is not in a
// call still answers key requests and carries out rotations.
import { NativeBridge } from '../core/bridge';
import { rest } from '../core/rest';
import { saveSettings, serverEntry } from '../core/settings.svelte';
import { inShell } from '../core/shell';
import { store } from '../core/store.svelte';
import { translate } from '../core/strings/i18n.svelte';
import { showNotice } from '../layout/notices.svelte';
import { MediaKeyManager } from './media-keys';
import { isolateName } from '../core/strings/bidi';

const NEW_DEVICE_NOTICE_MS = 8000;

export const mediaKeys = new MediaKeyManager({
  inShell: () => inShell,
  server: () => store.server,
  get: (path) => rest.get(path),
  post: (path, body) => rest.post(path, body),
  open: (server, ciphertext) => NativeBridge.e2eeOpen(server, ciphertext),
  seal: (publicKey, key) => NativeBridge.e2eeSeal(publicKey, key),
  newKey: () => NativeBridge.e2eeNewKey(),
  knownKeys: () => serverEntry(store.server).knownKeys,
  setKnownKeys: (next) => {
    serverEntry(store.server).knownKeys = next;
  },
  saveSettings,
  ownUserId: () => store.me?.id ?? null,
  userName: (id) => {
    const user = store.user(id);
    return user?.displayName || user?.username || null;
  },
  newDeviceNotice: (name) => showNotice(translate('e2ee.newDevice', { name: isolateName(name ?? translate('common.unknownUser')) }), 'info', NEW_DEVICE_NOTICE_MS),
  random: Math.random,
});

let started = false;

/** Subscribes the manager to the store's events; once per page. */
export function startMediaKeys(): void {
  if (started) return;
  started = true;
  store.on((op, data) => mediaKeys.handle(op, data));
}
