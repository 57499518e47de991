// Moves a user who has been idle for the away time of the space into its away voice channel.
// Inside the desktop shell the system idle time and the microphone decide; outside it the page's
// own input counts too.
import { findAwayChannel, type ChannelLike } from '../chat/channelRules';
import type { Channel } from '../core/store-types';

export const AWAY_CHECK_MS = 30_000;
const PAGE_INPUT = ['pointerdown', 'keydown', 'wheel'] as const;

export interface AwayDeps {
  channelId: () => string | null;
  channel: (id: string) => Channel | undefined;
  /** The space's channels in the order of its channel list. */
  spaceChannels: (spaceId: string) => Channel[];
  live: () => boolean;
  join: (channelId: string) => void;
  /** The system idle time; null outside the desktop shell. */
  idleSeconds: (() => Promise<number>) | null;
  notice: (channelName: string) => void;
  now: () => number;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export class AwayMover {
  private lastActive: number;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly onInput = () => this.active();

  constructor(private readonly deps: AwayDeps) {
    this.lastActive = deps.now();
  }

  private get pageInputCounts(): boolean {
    return this.deps.idleSeconds === null;
  }

  start(): void {
    this.lastActive = this.deps.now();
    if (this.timer !== null) return;
    this.timer = setInterval(() => void this.check(), AWAY_CHECK_MS);
    if (this.pageInputCounts) for (const name of PAGE_INPUT) this.deps.target.addEventListener(name, this.onInput, { passive: true });
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
    if (this.pageInputCounts) for (const name of PAGE_INPUT) this.deps.target.removeEventListener(name, this.onInput);
  }

  active(time: number = this.deps.now()): void {
    this.lastActive = Math.max(this.lastActive, time);
  }

  async check(): Promise<void> {
    const { deps } = this;
    const current = deps.channelId();
    const spaceId = current ? deps.channel(current)?.spaceId : null;
    if (!current || !spaceId) return;
    const away = findAwayChannel(deps.spaceChannels(spaceId) as (Channel & ChannelLike)[]);
    if (!away || away.id === current || deps.live()) return;
    const awayMs = Number(away.awayAfter) * 60_000;
    if (deps.now() - this.lastActive < awayMs) return;
    const idle = await this.systemIdle();
    if (idle !== null && idle * 1000 < awayMs) {
      this.lastActive = deps.now() - idle * 1000;
      return;
    }
    if (deps.channelId() !== current || this.timer === null) return;
    deps.join(away.id as string);
    deps.notice(String(away.name ?? ''));
  }

  private async systemIdle(): Promise<number | null> {
    if (!this.deps.idleSeconds) return null;
    try {
      const seconds = await this.deps.idleSeconds();
      return Number.isFinite(seconds) && seconds >= 0 ? seconds : null;
    } catch {
      return null;
    }
  }
}
