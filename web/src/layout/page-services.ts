// The long-lived page services that the root starts, in order, when it mounts. The desktop
// notifier, the agent tracker and the updater are their own modules; until each is wired in, its
// entry here does nothing.
import { startMediaKeys } from '../voice/media-key-service';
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
  startNotifier() {},
  startAgentTracker() {},
  startUpdater() {},
};
