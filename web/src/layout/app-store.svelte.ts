// What the root layout reads from the application store and calls on it. The real store (phase,
// session, gateway, navigation) lives in core; until it is wired in, `appStore` is this small local
// stand-in that boots like it (app_info, pending invite, stored session) and never connects.
import { NativeBridge, PLACEHOLDER_APP_INFO, type AppInfo } from '../core/bridge';
import { saveSettings, serverEntry, settings } from '../core/settings.svelte';
import { inShell } from '../core/shell';

export type Phase = 'boot' | 'auth' | 'app';
export type ConnState = 'connecting' | 'reconnecting' | 'offline' | 'ready';

export interface LayoutChannel {
  id: string;
  kind: 'text' | 'voice' | 'category' | 'dm' | 'group_dm';
  spaceId?: string;
  name: string;
  topic?: string;
  icon?: string;
}

export interface LayoutSpace {
  id: string;
  name: string;
}

export interface LayoutStore {
  phase: Phase;
  info: AppInfo;
  conn: ConnState;
  server: string;
  pendingInvite: string | null;
  me: { id: string } | null;
  spaces: Record<string, LayoutSpace>;
  spaceOrder: string[];
  channels: Record<string, LayoutChannel>;
  spaceId: string;
  channelId: string | null;
  quickSwitcher: boolean;
  settingsOpen: boolean;
  searchOpen: boolean;
  updateRequired: boolean;
  boot(): Promise<void>;
  useServer(origin: string, name?: string): void;
  switchServer(origin: string): Promise<void>;
  nudge(): void;
  moveChannel(step: -1 | 1): void;
  selectSpace(id: string): void;
  selectChannel(id: string): void;
  channelTitle(channel: LayoutChannel): string;
  isUnread(channel: LayoutChannel): boolean;
  spaceUnread(id: string): boolean;
}

class StandInStore implements LayoutStore {
  phase = $state<Phase>('boot');
  info = $state<AppInfo>({ ...PLACEHOLDER_APP_INFO });
  conn = $state<ConnState>('connecting');
  server = $state('');
  pendingInvite = $state<string | null>(null);
  me = $state<{ id: string } | null>(null);
  spaces = $state<Record<string, LayoutSpace>>({});
  spaceOrder = $state<string[]>([]);
  channels = $state<Record<string, LayoutChannel>>({});
  spaceId = $state('@me');
  channelId = $state<string | null>(null);
  quickSwitcher = $state(false);
  settingsOpen = $state(false);
  searchOpen = $state(false);
  updateRequired = $state(false);

  async boot(): Promise<void> {
    if (inShell) {
      try {
        this.info = await NativeBridge.appInfo();
        const invite = await NativeBridge.takePendingInvite();
        if (invite) this.pendingInvite = invite;
      } catch {
        // the placeholder info stays
      }
    }
    if (settings.server && (await this.resume(settings.server))) return;
    if (settings.server) this.useServer(settings.server);
    this.phase = 'auth';
  }

  private async resume(origin: string): Promise<boolean> {
    let session = null;
    if (inShell) session = await NativeBridge.sessionGet(origin).catch(() => null);
    this.useServer(origin);
    if (!session) return false;
    this.phase = 'app';
    this.conn = 'connecting';
    return true;
  }

  useServer(origin: string, name?: string): void {
    this.server = origin;
    settings.server = origin;
    const entry = serverEntry(origin);
    if (name) entry.name = name;
    saveSettings();
  }

  async switchServer(origin: string): Promise<void> {
    this.me = null;
    this.spaceId = '@me';
    this.channelId = null;
    if (await this.resume(origin)) return;
    this.phase = 'auth';
  }

  nudge(): void {}

  moveChannel(step: -1 | 1): void {
    const list = Object.values(this.channels).filter(
      (c) => c.kind !== 'category' && c.kind !== 'voice' && (this.spaceId === '@me' ? !c.spaceId : c.spaceId === this.spaceId),
    );
    const at = list.findIndex((c) => c.id === this.channelId);
    const next = list[at + step];
    if (next) this.channelId = next.id;
  }

  selectSpace(id: string): void {
    this.spaceId = id;
    this.channelId = null;
  }

  selectChannel(id: string): void {
    const channel = this.channels[id];
    if (!channel) return;
    this.spaceId = channel.spaceId ?? '@me';
    this.channelId = id;
  }

  channelTitle(channel: LayoutChannel): string {
    return channel.name;
  }

  isUnread(): boolean {
    return false;
  }

  spaceUnread(): boolean {
    return false;
  }
}

export const appStore: LayoutStore = new StandInStore();
