// The long-lived page services that the root starts, in order, when it mounts. Tray sync, the
// desktop notifier, the agent tracker and the updater are their own modules; until each is wired in,
// its entry here does the least the root needs (tray sync still delivers deep links).
import { listen } from '../core/bridge';
import { inShell } from '../core/shell';

export interface PageServices {
  startTraySync(onDeepLink: (link: string) => void): void;
  startNotifier(): void;
  startAgentTracker(): void;
  startUpdater(): void;
}

export const pageServices: PageServices = {
  startTraySync(onDeepLink) {
    if (!inShell) return;
    listen<string>('deep-link', (link) => {
      if (typeof link === 'string') onDeepLink(link);
    }).catch(() => {});
  },
  startNotifier() {},
  startAgentTracker() {},
  startUpdater() {},
};
