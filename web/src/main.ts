import './styles/tokens.css';
import './styles/base.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { setMessageEnv } from './chat/markdown/env';
import { NativeBridge } from './core/bridge';
import { describeCurrent } from './core/current-marks';
import { watchLiveRegions } from './core/live-regions';
import { installLogForwarding } from './core/log-forwarder';
import { loadSettings, onSettingsSaveRefused } from './core/settings.svelte';
import { inShell, shell } from './core/shell';
import { tPlural, translate } from './core/strings/i18n.svelte';
import { installContextMenuRule } from './layout/context-menu-rule';
import { installDragRegions } from './layout/drag-region';
import { trimAfterFirstPaint } from './layout/memory-saver';
import { startLook } from './layout/look.svelte';
import { showNotice } from './layout/notices.svelte';
import { appStore } from './layout/app-store.svelte';
import { registerFonts } from './styles/fonts';

// Start-up in a fixed order: the log first, so that every later failure reaches it; fonts before
// anything draws text; settings before the look and the root, which both read them.
async function start(): Promise<void> {
  installLogForwarding();
  installContextMenuRule();
  registerFonts();
  onSettingsSaveRefused(() => showNotice(translate('settings.saveFailed'), 'error', 10_000));
  await loadSettings();
  startLook(inShell);
  appStore.notice = (key, params) => void showNotice(translate(key, params));
  if (inShell) installDragRegions((name, args) => shell().invoke(name, args));
  if (inShell) watchLiveRegions(document.body, (text, assertive) => void NativeBridge.announce(text, assertive).catch(() => {}));
  if (inShell) describeCurrent(document.body, () => translate('common.current'));
  setMessageEnv({
    translate,
    tPlural,
    serverAddress: () => appStore.server || null,
    openUrl: (url) => (inShell ? shell().invoke('plugin:opener|open_url', { url }).catch(() => {}) : window.open(url, '_blank', 'noopener,noreferrer')),
    notice: (text, kind) => showNotice(text, kind),
  });
  const target = document.getElementById('app');
  if (!target) throw new Error('missing #app');
  mount(App, { target });
  if (inShell) trimAfterFirstPaint(() => void NativeBridge.memoryTrim().catch(() => {}));
}

void start();
