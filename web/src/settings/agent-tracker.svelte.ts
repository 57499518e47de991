// The coding agents on this computer: their sessions and states from the native `agent` event, the
// alerts when one needs the user or has finished a longer turn, their expiry, and the reduced list
// shared with the chat server through "agent_status".
import { untrack } from 'svelte';
import { listen as nativeListen, NativeBridge, type NativeEvent } from '../core/bridge';
import { settings } from '../core/settings.svelte';
import { inShell as shellPresent } from '../core/shell';
import { store as appStore, type AppStore } from '../core/store.svelte';
import { translate } from '../core/strings/i18n.svelte';
import { playSound, quietNow, type Cue } from '../voice/sounds';
import {
  agentAlertFor,
  agentDisplayName,
  agentStateFor,
  newAgentId,
  SEND_GAP_MS,
  sessionEnd,
  sharedSessions,
  type AgentAlert,
  type AgentEvent,
  type AgentSession,
} from './agents';

const EXPIRY_SLACK_MS = 50;
// Alerts that come within this time of the first are one burst and one toast, naming how many.
export const ALERT_BURST_MS = 1000;
// Sessions kept at most; past that the one quiet for longest is forgotten.
export const MAX_SESSIONS = 200;
const burstTag = (kind: AgentAlert): string => `agent:burst:${kind}`;

type Native = Pick<typeof NativeBridge, 'agentListen' | 'notifyShow' | 'notifyClear'>;

export interface AgentTrackerDeps {
  store: Pick<AppStore, 'send' | 'on'>;
  native: Native;
  listen: (event: NativeEvent, handler: (payload: unknown) => void) => Promise<() => void>;
  inShell: boolean;
  now: () => number;
  /** True while the window has focus and the page is visible: alerts are not needed then. */
  inFront: () => boolean;
  quiet: () => boolean;
  sound: (cue: Cue) => void;
  newId: () => string;
}

const defaultDeps = (): AgentTrackerDeps => ({
  store: appStore,
  native: NativeBridge,
  listen: nativeListen,
  inShell: shellPresent,
  now: () => Date.now(),
  inFront: () => document.hasFocus() && document.visibilityState === 'visible',
  quiet: () => quietNow(),
  sound: playSound,
  newId: () => newAgentId(),
});

export class AgentTracker {
  readonly local = new Map<string, AgentSession>();
  lastSignal = $state<{ cli: string; at: number; test: boolean } | null>(null);
  error = $state<string | null>(null);
  lastSent: string | null = null;
  lastSentAt = -Infinity;
  private sendTimer: ReturnType<typeof setTimeout> | null = null;
  private expiryTimer: ReturnType<typeof setTimeout> | null = null;
  private bursts = new Map<AgentAlert, { keys: Set<string>; timer: ReturnType<typeof setTimeout> }>();
  private burstToasts = new Set<AgentAlert>();

  constructor(private readonly deps: AgentTrackerDeps) {}

  onEvent(event: AgentEvent): void {
    if (!settings.agent.enabled || typeof event?.cli !== 'string' || typeof event.session !== 'string') return;
    const now = this.deps.now();
    this.lastSignal = { cli: event.cli, at: now, test: event.event === 'SelfTest' };
    if (event.event === 'SelfTest') return;
    const key = `${event.cli}:${event.session}`;
    const previous = this.local.get(key);
    const next = agentStateFor(event, previous?.state);
    if (next === null) {
      if (previous) this.local.set(key, { ...previous, last: now });
      return;
    }
    if (next === 'end') {
      if (!previous) return;
      this.local.delete(key);
      this.clearToast(previous);
    } else {
      this.apply(event, key, previous, next, now);
    }
    this.scheduleExpiry();
    this.publish();
  }

  private apply(event: AgentEvent, key: string, previous: AgentSession | undefined, next: AgentSession['state'], now: number): void {
    const alert = agentAlertFor(event.event, previous, next, now);
    const session: AgentSession = previous
      ? { ...previous }
      : { key, id: this.deps.newId(), cli: event.cli, state: next, since: now, last: now, turnStart: now };
    session.last = now;
    if (session.state !== next) session.since = now;
    session.state = next;
    if (event.event === 'UserPromptSubmit') session.turnStart = now;
    if (typeof event.project === 'string' && event.project !== '') session.project = event.project;
    if (!settings.agent.project) delete session.project;
    if (!previous) this.makeRoom();
    this.local.set(key, session);
    if (previous?.state === 'permission' && next !== 'permission') this.clearToast(session);
    if (alert) this.alert(alert, session);
  }

  /** Forgets the session quiet for longest when the map is full, so a flood of sessions stays bounded. */
  private makeRoom(): void {
    if (this.local.size < MAX_SESSIONS) return;
    let oldest: AgentSession | null = null;
    for (const session of this.local.values()) if (oldest === null || session.last < oldest.last) oldest = session;
    if (oldest === null) return;
    this.local.delete(oldest.key);
    this.clearToast(oldest);
  }

  /** Gathers an alert into its kind's burst; the burst's one toast follows shortly after its first alert. */
  alert(kind: AgentAlert, session: AgentSession): void {
    const on = kind === 'permission' ? settings.agent.alertPermission : settings.agent.alertDone;
    if (!on || this.deps.inFront() || this.deps.quiet()) return;
    const burst = this.bursts.get(kind);
    if (burst) {
      burst.keys.add(session.key);
      return;
    }
    this.bursts.set(kind, { keys: new Set([session.key]), timer: setTimeout(() => this.endBurst(kind), ALERT_BURST_MS) });
  }

  private endBurst(kind: AgentAlert): void {
    const burst = this.bursts.get(kind);
    this.bursts.delete(kind);
    // Sessions answered or gone in the meantime no longer need the user.
    const waiting = [...(burst?.keys ?? [])].flatMap((key) => {
      const session = this.local.get(key);
      return session?.state === kind ? [session] : [];
    });
    if (waiting.length === 0) return;
    const permission = kind === 'permission';
    if (waiting.length === 1) {
      const [session] = waiting;
      const name = agentDisplayName(session.cli);
      this.show({
        title: translate(permission ? 'agents.toastPermission' : 'agents.toastDone', { name }),
        body: session.project ?? translate(permission ? 'agents.toastPermissionBody' : 'agents.toastDoneBody'),
        tag: `agent:${session.id}`,
      });
    } else {
      const count = String(waiting.length);
      this.burstToasts.add(kind);
      this.show({
        title: translate(permission ? 'agents.toastPermissionMany' : 'agents.toastDoneMany', { count }),
        body: translate(permission ? 'agents.toastPermissionManyBody' : 'agents.toastDoneManyBody'),
        tag: burstTag(kind),
      });
    }
    this.deps.sound(permission ? 'agentPermission' : 'agentDone');
  }

  private show(toast: { title: string; body: string; tag: string }): void {
    this.deps.native.notifyShow({ ...toast, args: 'agent' }).catch(() => {});
  }

  scheduleExpiry(): void {
    if (this.expiryTimer !== null) clearTimeout(this.expiryTimer);
    this.expiryTimer = null;
    const now = this.deps.now();
    let earliest = Infinity;
    let removed = false;
    for (const [key, session] of this.local) {
      const end = sessionEnd(session);
      if (end <= now) {
        this.local.delete(key);
        this.clearToast(session);
        removed = true;
      } else {
        earliest = Math.min(earliest, end);
      }
    }
    if (earliest !== Infinity) this.expiryTimer = setTimeout(() => this.scheduleExpiry(), earliest - now + EXPIRY_SLACK_MS);
    if (removed) this.publish();
  }

  publish(force = false): void {
    if (force) this.lastSent = null;
    if (this.sendTimer !== null) clearTimeout(this.sendTimer);
    this.sendTimer = null;
    const wait = this.lastSentAt + SEND_GAP_MS - this.deps.now();
    if (wait > 0) {
      this.sendTimer = setTimeout(() => this.publish(), wait);
      return;
    }
    const { enabled, share, project, hidden } = settings.agent;
    const list = enabled && share ? sharedSessions(this.local.values(), project, hidden) : [];
    const text = JSON.stringify(list);
    if (text === this.lastSent) return;
    const first = this.lastSent === null;
    this.lastSent = text;
    // An empty list is never the first thing sent: there is nothing to take back yet.
    if (first && list.length === 0) return;
    this.lastSentAt = this.deps.now();
    this.deps.store.send('agent_status', { sessions: list });
  }

  reset(): void {
    const sessions = [...this.local.values()];
    this.local.clear();
    for (const session of sessions) this.clearToast(session);
    for (const burst of this.bursts.values()) clearTimeout(burst.timer);
    this.bursts.clear();
    if (this.expiryTimer !== null) clearTimeout(this.expiryTimer);
    this.expiryTimer = null;
  }

  private clearToast(session: AgentSession): void {
    this.deps.native.notifyClear(`agent:${session.id}`).catch(() => {});
    // A burst's toast goes once no session of its kind is left.
    for (const kind of [...this.burstToasts]) {
      if ([...this.local.values()].some((s) => s.state === kind)) continue;
      this.burstToasts.delete(kind);
      this.deps.native.notifyClear(burstTag(kind)).catch(() => {});
    }
  }

  /** Ends the timers; used when the tracker stops. */
  dispose(): void {
    this.reset();
    if (this.sendTimer !== null) clearTimeout(this.sendTimer);
    this.sendTimer = null;
  }
}

export let agentTracker: AgentTracker = new AgentTracker(defaultDeps());

/** Starts the tracker once with the root component (nothing outside the shell); answers its stop. */
export function startAgentTracker(overrides: Partial<AgentTrackerDeps> = {}): () => void {
  const deps = { ...defaultDeps(), ...overrides };
  if (!deps.inShell) return () => {};
  const tracker = new AgentTracker(deps);
  agentTracker = tracker;
  let ended = false;
  let unlisten: (() => void) | null = null;
  deps.listen('agent', (payload) => tracker.onEvent(payload as AgentEvent)).then(
    (end) => (ended ? end() : (unlisten = end)),
    () => {},
  );
  const stopStore = deps.store.on((op) => {
    if (op === 'ready' || op === 'resumed') tracker.publish(true);
    else if (op === 'session_end') tracker.reset();
  });
  const stopEffects = $effect.root(() => {
    $effect(() => {
      const { enabled, share, project } = settings.agent;
      untrack(() => {
        deps.native.agentListen(enabled, enabled && share && project).then(
          () => (tracker.error = null),
          (error) => (tracker.error = String(error)),
        );
        if (!enabled) tracker.reset();
      });
    });
    $effect(() => {
      const { enabled, share, project, hidden } = settings.agent;
      void [enabled, share, project, hidden.length, ...hidden];
      untrack(() => tracker.publish());
    });
  });
  return () => {
    ended = true;
    unlisten?.();
    stopStore();
    stopEffects();
    tracker.dispose();
  };
}
