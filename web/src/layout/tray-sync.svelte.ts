// Keeps the native side in step with the page: the tray's state, the window-close and memory-saver
// choices, the tray's picks, invite links of a second start, the memory target, the window focus,
// the network's return, the automatic "idle" status after ten minutes without input, and the
// pending saves and the voice leave before a quit.
import { listen as nativeListen, NativeBridge, type NativeEvent } from '../core/bridge';
import { flushSettings, settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import type { AppStore } from '../core/store.svelte';
import { isOwnStatus, own } from '../core/store-types';
import { appStore } from './app-store.svelte';
import { memorySaver } from './memory-saver';
import { trayState, type TrayState, type TrayVoiceView } from './tray-state';

export const IDLE_POLL_MS = 30_000;
export const IDLE_AFTER_SECONDS = 600;

/** The own voice state and the voice actions the tray offers. */
export interface TrayVoiceLink extends TrayVoiceView {
  toggleMute(): void;
  toggleDeafen(): void;
  join(channelId: string): void;
  /** Leaves the voice channel, telling the server; settles once it was told. */
  leave(): Promise<void>;
}

/** Stands in until a voice session exists: never muted, never in a call, and the actions do nothing. */
export const NO_VOICE: TrayVoiceLink = Object.freeze({
  muted: false,
  deafened: false,
  inCall: false,
  channelId: null,
  toggleMute() {},
  toggleDeafen() {},
  join() {},
  leave: async () => {},
});

let voice = $state.raw<TrayVoiceLink>(NO_VOICE);

/** Lets the voice session take the stand-in's place; the tray follows its (reactive) fields from then on. */
export function useTrayVoice(link: TrayVoiceLink): void {
  voice = link;
}

/** True while the status "idle" was set by the idle poll and not by the user. */
export const idleState = $state({ autoIdle: false });

type Native = Pick<typeof NativeBridge, 'setCloseToTray' | 'setMemorySaver' | 'trayUpdate' | 'idleSeconds' | 'quit'>;

export interface TraySyncDeps {
  store: AppStore;
  inShell: boolean;
  native: Native;
  listen: (event: NativeEvent, handler: (payload: unknown) => void) => Promise<() => void>;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  doc: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
  hasFocus: () => boolean;
  isOnline: () => boolean;
  memoryTarget: (level: unknown) => void;
}

// The page's own saver; a voice connection holds back the repeated trims.
const onMemoryTarget = memorySaver({ busy: () => voice.channelId !== null });

const defaultDeps = (): TraySyncDeps => ({
  store: appStore,
  inShell: shellPresent,
  native: NativeBridge,
  listen: nativeListen,
  target: window,
  doc: document,
  hasFocus: () => document.hasFocus(),
  isOnline: () => navigator.onLine,
  memoryTarget: (level) => onMemoryTarget(level),
});

/** The shortest time between two tray states sent: a desktop host reads the menu again for each. */
export const TRAY_SEND_INTERVAL_MS = 250;
/** The same when only who is in which voice channel changed: the busiest and least urgent change. */
export const TRAY_VOICE_INTERVAL_MS = 1000;

const withoutVoice = (state: TrayState) => JSON.stringify({ ...state, voice: null });

/**
 * Sends a tray state only when its text differs from the last one sent, at most once per interval:
 * what changes within it waits, and the latest state goes out at its end. A failed send is retried
 * with the next change.
 */
export class TraySender {
  private lastText = '';
  private last: TrayState | null = null;
  private lastAt = -Infinity;
  private pending: TrayState | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private timerDue = 0;

  constructor(private readonly send: (state: TrayState) => Promise<unknown>) {}

  offer(state: TrayState): void {
    const text = JSON.stringify(state);
    if (text === this.lastText) {
      this.pending = null;
      this.cancel();
      return;
    }
    this.pending = state;
    const last = this.last;
    const onlyVoice =
      last !== null && JSON.stringify(state.voice) !== JSON.stringify(last.voice) && withoutVoice(state) === withoutVoice(last);
    const due = this.lastAt + (onlyVoice ? TRAY_VOICE_INTERVAL_MS : TRAY_SEND_INTERVAL_MS);
    const now = Date.now();
    if (due <= now) {
      this.flush();
    } else if (!this.timer || due < this.timerDue) {
      this.cancel();
      this.timerDue = due;
      this.timer = setTimeout(() => {
        this.timer = null;
        this.flush();
      }, due - now);
    }
  }

  /** The latest state again, so that the menu's check marks show the page's state and not the click. */
  resend(): void {
    if (this.pending) this.flush();
    else if (this.last) this.send(this.last).catch(() => {});
  }

  /** Drops what waits (the page is closing). */
  stop(): void {
    this.cancel();
    this.pending = null;
  }

  private flush(): void {
    const state = this.pending;
    this.pending = null;
    this.cancel();
    if (!state) return;
    const text = JSON.stringify(state);
    this.lastText = text;
    this.last = state;
    this.lastAt = Date.now();
    this.send(state).catch(() => {
      if (this.lastText === text) this.lastText = '';
    });
  }

  private cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

function pickFromTray(id: unknown, store: AppStore): void {
  if (typeof id !== 'string') return;
  const link = voice;
  if (id === 'mute') link.toggleMute();
  else if (id === 'deafen') link.toggleDeafen();
  else if (id.startsWith('voice:')) {
    const channelId = id.slice('voice:'.length);
    if (own(store.channels, channelId) && channelId !== link.channelId) link.join(channelId);
  } else if (id.startsWith('status:')) {
    const status = id.slice('status:'.length);
    if (!isOwnStatus(status)) return;
    idleState.autoIdle = false;
    store.setStatus(status);
  }
}

async function pollIdle(store: AppStore, native: Native): Promise<void> {
  if (!store.me || store.phase !== 'app') return;
  let seconds: unknown;
  try {
    seconds = await native.idleSeconds();
  } catch {
    return;
  }
  const me = store.me;
  if (!me || typeof seconds !== 'number' || !Number.isFinite(seconds)) return;
  const status = me.status ?? 'online';
  if (seconds >= IDLE_AFTER_SECONDS) {
    if (status !== 'online') return;
    idleState.autoIdle = true;
    store.setStatus('idle');
  } else if (idleState.autoIdle) {
    idleState.autoIdle = false;
    if (status === 'idle') store.setStatus('online');
  }
}

/** How long a quit waits for the server to hear that I left voice. */
export const QUIT_LEAVE_WAIT_MS = 1000;

// Without it the server would list me in the channel after I quit; a server that does not answer
// must not hold the quit up.
function leaveVoiceWithin(ms: number): Promise<void> {
  if (voice.channelId === null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(done, ms);
    void voice.leave().finally(() => {
      clearTimeout(timer);
      done();
    });
  });
}

/** Asked by the native side before it quits: voice is left and what waits to be saved is written, then the quit goes on. */
async function flushBeforeQuit(store: AppStore, native: Pick<Native, 'quit'>): Promise<void> {
  await Promise.all([flushSettings(), store.flushSynced(), leaveVoiceWithin(QUIT_LEAVE_WAIT_MS)]);
  await native.quit().catch(() => {});
}

/** Starts once with the root component; answers the function that ends it (used by tests). */
export function startTraySync(onDeepLink: (link: string) => void, overrides: Partial<TraySyncDeps> = {}): () => void {
  const deps = { ...defaultDeps(), ...overrides };
  const { store, native, target } = deps;
  const stops: (() => void)[] = [];
  const stop = () => {
    for (const end of stops.splice(0)) end();
  };
  const onWindow = (name: string, handler: () => void) => {
    target.addEventListener(name, handler);
    stops.push(() => target.removeEventListener(name, handler));
  };
  // The network coming or going, focus and the page shown again are moments after which the
  // connection may be dead without having said so (a laptop waking up): the gateway checks it.
  store.setSystemOnline(deps.isOnline());
  onWindow('online', () => store.setSystemOnline(true));
  onWindow('offline', () => store.setSystemOnline(false));
  // The store read the focus when the page loaded; it may have moved while the page started.
  store.focused = deps.hasFocus();
  onWindow('focus', () => {
    store.focused = true;
    store.checkConnection();
  });
  const shown = () => {
    if (deps.doc.visibilityState === 'visible') store.checkConnection();
  };
  deps.doc.addEventListener('visibilitychange', shown);
  stops.push(() => deps.doc.removeEventListener('visibilitychange', shown));
  onWindow('blur', () => {
    store.focused = false;
  });
  if (!deps.inShell) return stop;

  native.setCloseToTray(settings.closeToTray).catch(() => {});
  native.setMemorySaver(settings.memorySaver).catch(() => {});

  const sender = new TraySender((state) => native.trayUpdate(state));
  stops.push(
    $effect.root(() => {
      $effect(() => sender.offer(trayState(store, voice)));
    }),
    () => sender.stop(),
  );

  const subscribe = (event: NativeEvent, handler: (payload: unknown) => void) => {
    let ended = false;
    let unlisten: (() => void) | null = null;
    deps.listen(event, handler).then(
      (end) => (ended ? end() : (unlisten = end)),
      () => {},
    );
    stops.push(() => {
      ended = true;
      unlisten?.();
    });
  };
  subscribe('tray', (id) => {
    sender.resend();
    pickFromTray(id, store);
  });
  subscribe('deep-link', (link) => {
    if (typeof link === 'string') onDeepLink(link);
  });
  subscribe('quit-requested', () => void flushBeforeQuit(store, native));
  subscribe('memory-target', (level) => deps.memoryTarget(level));

  const timer = setInterval(() => void pollIdle(store, native), IDLE_POLL_MS);
  stops.push(() => clearInterval(timer));
  return stop;
}
