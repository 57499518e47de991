// Calls are the voice rooms of direct-message channels. `CallStore` rings the others when I start
// one, shows and rings incoming calls (in the shell also as a toast with Accept and Decline), ends
// a call nobody answers, declines or that I am left alone in, and brings the window up when a call
// is accepted from its toast.
import { errorCode } from '../core/api-error';
import { NativeBridge, type Toast } from '../core/bridge';
import { isDirectKind } from '../core/notify-rules';
import { path, rest as sharedRest, type RestClient } from '../core/rest';
import { settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import { store as sharedStore, type AppStore } from '../core/store.svelte';
import { isObject, own, type Obj } from '../core/store-types';
import { errorText, translate } from '../core/strings/i18n.svelte';
import { clearToast, registerToastHandler, showToast, type ToastHandler } from '../core/toasts';
import { showNotice, type NoticeKind } from '../layout/notices.svelte';
import { callVoice, myCallChannel, type CallVoice } from './call-voice';
import type { Ring } from './call-types';
import { quietNow, ringLoop } from './sounds';
import { isolateName } from '../core/strings/bidi';

export const ALONE_MS = 180_000;
export const RING_MIN_MS = 1_000;
export const RING_MAX_MS = 60_000;
const ALONE_NOTICE_MS = 8_000;

export type { Ring } from './call-types';

export interface CallDeps {
  store: AppStore;
  inShell: boolean;
  rest: Pick<RestClient, 'post'>;
  voice: CallVoice;
  ringLoop: (soft?: boolean) => () => void;
  quietNow: () => boolean;
  notice: (text: string, kind: NoticeKind, lifetime?: number) => void;
  showToast: (toast: Toast) => void;
  clearToast: (tag: string) => void;
  windowShow: () => Promise<unknown>;
  registerToastHandler: (handler: ToastHandler) => () => void;
  now: () => number;
}

const defaultDeps = (): CallDeps => ({
  store: sharedStore,
  inShell: shellPresent,
  rest: sharedRest,
  voice: callVoice,
  ringLoop,
  quietNow: () => quietNow(),
  notice: (text, kind, lifetime) => void showNotice(text, kind, lifetime),
  showToast,
  clearToast,
  windowShow: () => NativeBridge.windowShow(),
  registerToastHandler,
  now: Date.now,
});

/** How long a ring is shown: until it expires, but at least 1 s and at most 60 s. */
export function ringDisplayMs(expiresAt: number, now: number): number {
  return Math.min(RING_MAX_MS, Math.max(RING_MIN_MS, expiresAt - now));
}

export const callTag = (channelId: string): string => `call-${channelId}`;

/** The channel and the action of a call toast's argument ("call:accept:42"); null for anything else. */
export function parseCallArgs(args: string): { action: string; channelId: string } | null {
  const parts = args.split(':');
  if (parts.length !== 3 || parts[0] !== 'call' || parts[2] === '') return null;
  return { action: parts[1], channelId: parts[2] };
}

export class CallStore {
  incoming = $state<Record<string, Ring>>({});
  outgoing = $state<string | null>(null);

  private readonly deps: CallDeps;
  private ringStop: (() => void) | null = null;
  private ringbackStop: (() => void) | null = null;
  private expiry = new Map<string, ReturnType<typeof setTimeout>>();
  // Channel → caller of each ring shown as a toast: one toast per conversation, and a caller
  // ringing in many conversations at once gets one toast, the others ring as cards only.
  private toasted = new Map<string, string>();
  private aloneChannel: string | null = null;
  private aloneTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: Partial<CallDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
  }

  /** Listens to the gateway, takes the call toasts' clicks and watches for being alone; answers the function that ends it. */
  listen(): () => void {
    const stops = [
      this.deps.store.on((op, data) => this.event(op, data)),
      this.deps.registerToastHandler((args) => this.toastAction(args)),
      $effect.root(() => {
        $effect(() => this.watchAlone(this.aloneNow()));
      }),
    ];
    return () => {
      for (const stop of stops) stop();
      this.reset();
    };
  }

  // ── what the user does ──

  async start(channelId: string): Promise<void> {
    const { voice, rest } = this.deps;
    if (!(await voice.join(channelId)) || voice.channelId() !== channelId) return;
    if (this.othersInVoice(channelId).length > 0) return;
    // Ringing from the moment the ring is asked for: the callee's answer can come over the gateway
    // before the ring's own answer, and a decline then must not go unheard.
    this.outgoing = channelId;
    try {
      await rest.post(path`/calls/${channelId}/ring`);
    } catch (error) {
      if (this.outgoing === channelId) this.outgoing = null;
      this.deps.notice(errorText(errorCode(error)), 'error');
      return;
    }
    if (this.outgoing !== channelId) return;
    this.ringbackStop?.();
    this.ringbackStop = this.deps.ringLoop(true);
  }

  accept(channelId: string): void {
    const { store, voice } = this.deps;
    this.clearRing(channelId);
    // A toast's arguments name a channel; only a direct conversation of mine is ever joined from one.
    if (!this.inDirect(channelId, store.me?.id)) return;
    if (this.deps.inShell) this.deps.windowShow().catch(() => {});
    if (own(store.channels, channelId)) store.selectChannel(channelId);
    void voice.join(channelId);
  }

  decline(channelId: string): void {
    this.clearRing(channelId);
    this.deps.rest.post(path`/calls/${channelId}/decline`).catch(() => {});
  }

  toastAction(args: string): boolean {
    const parsed = parseCallArgs(args);
    if (!parsed) return false;
    const { action, channelId } = parsed;
    if (action === 'accept') this.accept(channelId);
    else if (action === 'decline') this.decline(channelId);
    else if (own(this.deps.store.channels, channelId)) this.deps.store.selectChannel(channelId);
    return true;
  }

  // ── gateway events ──

  event(op: string, data: unknown): void {
    if (op === 'session_end') return this.reset();
    if (!isObject(data)) return;
    if (op === 'call_ring') this.ring(data);
    else if (op === 'call_end') this.ended(data);
    else if (op === 'voice_state_update') this.voiceState(data);
    else if (op === 'relationship_update' && data.kind === 'blocked') this.blocked(data.userId);
    else if (op === 'channel_delete' && typeof data.id === 'string') this.clearRing(data.id);
  }

  /** A caller blocked while ringing rings no longer, as if the ring had never come. */
  private blocked(userId: unknown): void {
    for (const ring of Object.values(this.incoming)) if (ring.fromUserId === userId) this.clearRing(ring.channelId);
  }

  private ring(d: Obj): void {
    const { store } = this.deps;
    const { channelId, fromUserId, expiresAt } = d;
    if (typeof channelId !== 'string' || typeof fromUserId !== 'string' || typeof expiresAt !== 'number') return;
    if (!this.ringable(channelId, fromUserId)) return;
    if (myCallChannel(store, this.deps.voice) === channelId || store.relation(fromUserId)?.kind === 'blocked') return;
    const again = own(this.incoming, channelId) !== undefined;
    this.incoming[channelId] = { channelId, fromUserId, expiresAt };
    const previous = this.expiry.get(channelId);
    if (previous !== undefined) clearTimeout(previous);
    this.expiry.set(
      channelId,
      setTimeout(() => this.clearRing(channelId), ringDisplayMs(expiresAt, this.deps.now())),
    );
    // A ring again for the same conversation only extends it: same card, same toast, same sound.
    if (again) return;
    this.ringStop?.();
    this.ringStop = this.deps.ringLoop(false);
    if (!this.deps.inShell || !settings.toasts || this.deps.quietNow()) return;
    if ([...this.toasted.values()].includes(fromUserId)) return;
    this.toasted.set(channelId, fromUserId);
    this.deps.showToast(this.ringToast(channelId, fromUserId));
  }

  /** Only a direct conversation both the caller and I are members of can ring; a space channel never does. */
  private ringable(channelId: string, fromUserId: string): boolean {
    const me = this.deps.store.me?.id;
    return fromUserId !== me && this.inDirect(channelId, me) && this.inDirect(channelId, fromUserId);
  }

  private inDirect(channelId: string, userId: string | undefined): boolean {
    const channel = own(this.deps.store.channels, channelId);
    if (!channel || !isDirectKind(channel.kind) || userId === undefined) return false;
    return Array.isArray(channel.memberIds) && channel.memberIds.includes(userId);
  }

  private ringToast(channelId: string, fromUserId: string): Toast {
    const { store } = this.deps;
    const name = isolateName(store.user(fromUserId)?.displayName || translate('common.unknownUser'));
    const channel = own(store.channels, channelId);
    return {
      title: channel?.kind === 'group_dm' ? `${name} · ${isolateName(store.channelTitle(channel))}` : name,
      body: translate('call.incoming'),
      tag: callTag(channelId),
      args: `call:open:${channelId}`,
      call: true,
      actions: [
        { label: translate('call.accept'), args: `call:accept:${channelId}` },
        { label: translate('call.decline'), args: `call:decline:${channelId}` },
      ],
    };
  }

  clearRing(channelId: string): void {
    if (!own(this.incoming, channelId)) return;
    delete this.incoming[channelId];
    const timer = this.expiry.get(channelId);
    if (timer !== undefined) clearTimeout(timer);
    this.expiry.delete(channelId);
    this.toasted.delete(channelId);
    if (this.deps.inShell) this.deps.clearToast(callTag(channelId));
    if (Object.keys(this.incoming).length === 0) {
      this.ringStop?.();
      this.ringStop = null;
    }
  }

  private ended(d: Obj): void {
    const { channelId, userId, reason } = d;
    if (typeof channelId !== 'string') return;
    this.clearRing(channelId);
    if (this.outgoing !== channelId || userId === this.deps.store.me?.id) return;
    this.stopRinging();
    if (this.othersInVoice(channelId).length > 0) return;
    const key = reason === 'declined' ? 'call.declined' : reason === 'timeout' ? 'call.noAnswer' : null;
    if (key === null) return;
    this.deps.notice(translate(key), 'info');
    this.deps.voice.leave();
  }

  private voiceState(d: Obj): void {
    const me = this.deps.store.me?.id;
    const channelId = typeof d.channelId === 'string' ? d.channelId : null;
    if (this.outgoing !== null) {
      const otherJoined = d.userId !== me && channelId === this.outgoing;
      const iMoved = d.userId === me && channelId !== this.outgoing;
      if (otherJoined || iMoved) this.stopRinging();
    }
    if (d.userId === me && channelId !== null) this.clearRing(channelId);
  }

  private stopRinging(): void {
    this.ringbackStop?.();
    this.ringbackStop = null;
    this.outgoing = null;
  }

  // ── alone watch ──

  /** The direct-message call I am connected to with nobody else in it, or null. */
  private aloneNow(): string | null {
    const { voice, store } = this.deps;
    const channelId = voice.connected() ? voice.channelId() : null;
    if (channelId === null) return null;
    const channel = own(store.channels, channelId);
    if (!channel || !isDirectKind(channel.kind)) return null;
    return this.othersInVoice(channelId).length === 0 ? channelId : null;
  }

  private watchAlone(channelId: string | null): void {
    if (channelId === this.aloneChannel) return;
    this.aloneChannel = channelId;
    if (this.aloneTimer !== null) clearTimeout(this.aloneTimer);
    this.aloneTimer = null;
    if (channelId === null) return;
    this.aloneTimer = setTimeout(() => {
      this.aloneTimer = null;
      if (this.aloneNow() !== channelId) return;
      this.deps.notice(translate('call.aloneEnded'), 'info', ALONE_NOTICE_MS);
      this.deps.voice.leave();
    }, ALONE_MS);
  }

  // ── helpers ──

  othersInVoice(channelId: string): string[] {
    const me = this.deps.store.me?.id;
    return this.deps.store
      .voiceMembers(channelId)
      .map((state) => state.userId)
      .filter((id) => id !== me);
  }

  private reset(): void {
    for (const channelId of Object.keys(this.incoming)) this.clearRing(channelId);
    this.stopRinging();
    this.ringStop?.();
    this.ringStop = null;
    if (this.aloneTimer !== null) clearTimeout(this.aloneTimer);
    this.aloneTimer = null;
    this.aloneChannel = null;
  }
}

export const callStore = new CallStore();
