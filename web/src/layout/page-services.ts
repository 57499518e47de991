// The long-lived page services that the root starts, in order, when it mounts.
import { startAgentTracker } from '../settings/agent-tracker.svelte';
import { updater } from '../settings/updater.svelte';
import { callStore } from '../voice/call-store.svelte';
import { startMediaKeys } from '../voice/media-key-service';
import { startDesktopNotifier } from './desktop-notifier.svelte';
import { startVoice } from '../voice/voice-service';
import { startTraySync } from './tray-sync.svelte';

export interface PageServices {
  startTraySync(onDeepLink: (link: string) => void): void;
  startMediaKeys(): void;
  startVoice(): void;
  startNotifier(): void;
  startAgentTracker(): void;
  startUpdater(): void;
}

export const pageServices: PageServices = {
  startTraySync(onDeepLink) {
    startTraySync(onDeepLink);
  },
  startMediaKeys() {
    startMediaKeys();
  },
  startVoice() {
    startVoice();
  },
  startNotifier() {
    // The notifier runs in the shell only; calls ring in a plain browser too.
    startDesktopNotifier();
    callStore.listen();
  },
  startAgentTracker() {
    startAgentTracker();
  },
  startUpdater() {
    updater.start();
  },
};
