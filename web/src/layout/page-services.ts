// The long-lived page services that the root starts, in order, when it mounts. The desktop
// notifier is its own module; until it is wired in, its entry here does nothing.
import { startAgentTracker } from '../settings/agent-tracker.svelte';
import { updater } from '../settings/updater.svelte';
import { startMediaKeys } from '../voice/media-key-service';
import { startTraySync } from './tray-sync.svelte';

export interface PageServices {
  startTraySync(onDeepLink: (link: string) => void): void;
  startMediaKeys(): void;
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
  startNotifier() {},
  startAgentTracker() {
    startAgentTracker();
  },
  startUpdater() {
    updater.start();
  },
};
