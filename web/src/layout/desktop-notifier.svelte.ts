// Connects the chat to the desktop: toasts for new messages and for streams that start in my
// voice channel, their removal once they no longer matter, the taskbar badge, and toast clicks
// routed to the channel, the stream or whoever registered for them (calls, agents, updates).
import { listen as nativeListen, NativeBridge, type NativeEvent } from '../core/bridge';
import { isDirectKind, shouldNotify } from '../core/notify-rules';
import { settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import type { AppStore } from '../core/store.svelte';
import { isObject, listOf, own, type Channel, type Obj, type User } from '../core/store-types';
import { translate } from '../core/strings/i18n.svelte';
import { parsedMessage } from '../chat/markdown/parse-cache';
import { plainText } from '../chat/markdown/parse';
import { voiceLink } from '../nav/voice-seam';
import { callVoice, myCallChannel, type CallVoice } from '../voice/call-voice';
import { quietNow } from '../voice/sounds';
import { appStore } from './app-store.svelte';
import { showNotice } from './notices.svelte';
import { isolateName } from '../core/strings/bidi';
import { clearToast, offerToastActivation, showToast, useToastSink } from '../core/toasts';

export { registerToastHandler, type ToastHandler } from '../core/toasts';

/** What the notifier asks of calls: the voice channel I am in and whether I show an entire screen. */
export type CallsForNotifier = Pick<CallVoice, 'channelId' | 'sharingScreen'>;

type Native = Pick<typeof NativeBridge, 'notifyShow' | 'notifyClear' | 'taskbarBadge' | 'requestAttention'>;

export interface NotifierDeps {
  store: AppStore;
  inShell: boolean;
  native: Native;
  listen: (event: NativeEvent, handler: (payload: unknown) => void) => Promise<() => void>;
  hasFocus: () => boolean;
  visible: () => boolean;
  quietNow: () => boolean;
  notice: (text: string) => void;
  calls: CallsForNotifier;
}

const defaultDeps = (): NotifierDeps => ({
  store: appStore,
  inShell: shellPresent,
  native: NativeBridge,
  listen: nativeListen,
  hasFocus: () => document.hasFocus(),
  visible: () => document.visibilityState === 'visible',
  quietNow: () => quietNow(),
  notice: (text) => showNotice(text),
  calls: callVoice,
});

export const messageTag = (channelId: string): string => channelId;
export const streamTag = (userId: string): string => `live:${userId}`;

const isBlocked = (store: AppStore, userId: string): boolean => store.relation(userId)?.kind === 'blocked';

function authorName(store: AppStore, message: Obj): string {
  const authorId = String(message.authorId ?? '');
  const author = (store.user(authorId) ?? (isObject(message.author) ? (message.author as User) : undefined)) as User | undefined;
  return isolateName(author?.displayName || author?.username || translate('common.unknownUser'));
}

/** The toast's title: the author, and where it was written unless it was a one-to-one message. */
export function messageTitle(store: AppStore, channel: Channel, message: Obj): string {
  const name = authorName(store, message);
  if (channel.kind === 'group_dm') return `${name} · ${isolateName(store.channelTitle(channel))}`;
  if (isDirectKind(channel.kind)) return name;
  const space = channel.spaceId ? own(store.spaces, channel.spaceId) : undefined;
  return `${name} · #${isolateName(channel.name ?? '')} · ${isolateName(space?.name ?? '')}`;
}

/** The toast's body: the text and the attached files' names, or "New message" where the text must not show. */
export function messageBody(store: AppStore, message: Obj, hideText: boolean): string {
  const fallback = translate('notify.newMessage');
  if (hideText) return fallback;
  const text = plainText(parsedMessage(typeof message.content === 'string' ? message.content : ''), (id) => store.user(id)?.displayName).trim();
  const names = listOf(message.attachments)
    .filter(isObject)
    .map((file) => String(file.filename ?? ''))
    .filter((name) => name !== '')
    .map(isolateName);
  const files = names.length > 0 ? translate('notify.files', { names: names.join(', ') }) : '';
  const body = [text, files].filter((part) => part !== '').join('\n');
  return body === '' ? fallback : body;
}

const isStreamer = (state: unknown): state is Obj => isObject(state) && typeof state.channelId === 'string' && state.streaming === true;

export class DesktopNotifier {
  private streaming = new Set<string>();

  constructor(private readonly deps: NotifierDeps) {}

  /** Answers whether the window is in front: focused with the document visible. */
  private inFront(): boolean {
    return this.deps.hasFocus() && this.deps.visible();
  }

  event(op: string, data: unknown): void {
    if (op === 'ready') this.rebuildStreaming();
    else if (op === 'message_create' && isObject(data)) this.message(data);
    else if (op === 'read_state_update' && isObject(data) && typeof data.channelId === 'string') clearToast(messageTag(data.channelId));
    else if (op === 'voice_state_update' && isObject(data)) this.voiceState(data);
  }

  private rebuildStreaming(): void {
    this.streaming = new Set(Object.values(this.deps.store.voiceStates).filter(isStreamer).map((state) => state.userId));
  }

  private message(message: Obj): void {
    const { store } = this.deps;
    const me = store.me;
    const channel = typeof message.channelId === 'string' ? own(store.channels, message.channelId) : undefined;
    if (!me || !channel) return;
    const authorId = String(message.authorId ?? '');
    const quiet = this.deps.quietNow();
    const notify = shouldNotify(store.notify, {
      channel,
      authorId,
      meId: me.id,
      mentionsMe: (Array.isArray(message.mentions) && message.mentions.includes(me.id)) || message.mentionsEveryone === true,
      myStatus: quiet ? 'dnd' : store.status(me.id),
      viewing: store.channelId === channel.id && this.inFront(),
      authorBlocked: isBlocked(store, authorId),
      enabled: settings.toasts,
    });
    if (!notify) return;
    const hideText = !settings.toastPreview || this.deps.calls.sharingScreen();
    showToast({
      title: messageTitle(store, channel, message),
      body: messageBody(store, message, hideText),
      tag: messageTag(channel.id),
      args: `open:${channel.id}`,
    });
    if (!this.deps.hasFocus()) this.deps.native.requestAttention().catch(() => {});
  }

  private voiceState(state: Obj): void {
    if (typeof state.userId !== 'string') return;
    const userId = state.userId;
    const was = this.streaming.has(userId);
    const now = isStreamer(state);
    if (now) this.streaming.add(userId);
    else this.streaming.delete(userId);
    if (was && !now) clearToast(streamTag(userId));
    if (!was && now) this.streamStarted(userId, String(state.channelId));
  }

  private streamStarted(userId: string, channelId: string): void {
    const { store } = this.deps;
    const me = store.me;
    if (!me || userId === me.id || !settings.streamAlerts || this.deps.quietNow()) return;
    if (myCallChannel(store, this.deps.calls) !== channelId || isBlocked(store, userId)) return;
    const name = isolateName(store.user(userId)?.displayName ?? translate('common.unknownUser'));
    if (this.inFront()) return this.deps.notice(translate('stream.startedInApp', { name }));
    if (!settings.toasts) return;
    showToast({ title: translate('stream.startedTitle', { name }), body: translate('stream.startedBody'), tag: streamTag(userId), args: `watch:${userId}` });
  }

  activate(args: unknown): void {
    if (typeof args !== 'string') return;
    const { store } = this.deps;
    if (args.startsWith('open:')) {
      const channelId = args.slice('open:'.length);
      if (own(store.channels, channelId)) store.selectChannel(channelId);
      return;
    }
    if (args.startsWith('watch:')) return voiceLink.watch(args.slice('watch:'.length));
    offerToastActivation(args);
  }
}

/** Sends the badge only when what it shows changed; failures are ignored. */
export class BadgeSender {
  // The native side starts without a badge, so the page's first "off" is no change.
  private last: string | null = BadgeSender.key(false, '');

  private static key(on: boolean, label: string): string {
    return `${on}\n${label}`;
  }

  constructor(private readonly send: (on: boolean, label: string) => Promise<unknown>) {}

  offer(on: boolean): void {
    const label = on ? translate('tray.unread') : '';
    const key = BadgeSender.key(on, label);
    if (key === this.last) return;
    this.last = key;
    this.send(on, label).catch(() => {});
  }
}

/** Starts once with the root layout, in the shell only; answers the function that ends it (for tests). */
export function startDesktopNotifier(overrides: Partial<NotifierDeps> = {}): () => void {
  const deps = { ...defaultDeps(), ...overrides };
  if (!deps.inShell) return () => {};
  useToastSink(deps.native);
  const notifier = new DesktopNotifier(deps);
  const stops: (() => void)[] = [deps.store.on((op, data) => notifier.event(op, data))];
  const badge = new BadgeSender((on, label) => deps.native.taskbarBadge(on, label));
  stops.push(
    $effect.root(() => {
      $effect(() => badge.offer(deps.store.anyUnread && settings.taskbarBadge));
    }),
  );
  let ended = false;
  let unlisten: (() => void) | null = null;
  deps.listen('toast', (args) => notifier.activate(args)).then(
    (end) => (ended ? end() : (unlisten = end)),
    () => {},
  );
  stops.push(() => {
    ended = true;
    unlisten?.();
  });
  return () => {
    for (const end of stops.splice(0)) end();
    useToastSink(null);
  };
}
