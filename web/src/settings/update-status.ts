// What the about pane shows of the updater: the status line (with its restart hint) and its one
// button, both read from the updater's state.
import type { TextKey } from '../core/strings/en';
import type { UpdateInfo, UpdateStatus } from './updater.svelte';

export interface UpdaterView {
  status: UpdateStatus;
  info: UpdateInfo | null;
  error: string | null;
  progress: number | null;
}

export interface StatusLine {
  key: TextKey;
  params?: Record<string, string | number>;
  hint?: TextKey;
}

export interface UpdateButton {
  key: TextKey;
  action: 'install' | 'check';
  primary: boolean;
  busy: boolean;
  disabled: boolean;
}

export function updateStatusLine(view: UpdaterView, hasUpdater: boolean): StatusLine {
  const version = { version: view.info?.version ?? '' };
  switch (view.status) {
    case 'checking':
      return { key: 'about.updateChecking' };
    case 'current':
      return { key: 'about.updateCurrent' };
    case 'available':
      return { key: 'about.updateAvailable', params: version, hint: 'about.updateRestartHint' };
    case 'ready':
      return { key: 'about.updateReady', params: version, hint: 'about.updateRestartHint' };
    case 'installing':
      return view.progress === null
        ? { key: 'about.updateDownloading' }
        : { key: 'about.updateProgress', params: { percent: Math.round(view.progress * 100) } };
    case 'error':
      return { key: 'about.updateError' };
    case 'unavailable':
      return { key: view.error === 'insecure_server' ? 'about.updateInsecure' : 'about.updateUnconfigured' };
    case 'idle':
      return { key: hasUpdater ? 'about.updateAuto' : 'about.updateUnconfigured' };
  }
}

export function updateButton(view: UpdaterView, inShell: boolean): UpdateButton {
  const { status } = view;
  if (status === 'available' || status === 'ready' || status === 'installing') {
    const key = status === 'ready' ? 'about.updateRestart' : 'about.updateInstall';
    return { key, action: 'install', primary: true, busy: status === 'installing', disabled: false };
  }
  const unconfigured = status === 'unavailable' && view.error === 'not_configured';
  return { key: 'about.updateCheck', action: 'check', primary: false, busy: status === 'checking', disabled: !inShell || unconfigured };
}
