// The coding agents' rules that need no state: which state an event leads to, when it alerts, the
// hidden-project list, the badge summary of a user's shared sessions and the hook snippets.

export type AgentState = 'working' | 'permission' | 'done';
export type AgentAlert = 'permission' | 'done';

/** The payload of the native `agent` event. */
export interface AgentEvent {
  cli: string;
  event: string;
  session: string;
  sub?: boolean;
  kind?: string | null;
  project?: string | null;
}

export interface AgentSession {
  key: string;
  id: string;
  cli: string;
  state: AgentState;
  since: number;
  last: number;
  turnStart: number;
  project?: string;
}

/** What others see of a session. */
export interface SharedSession {
  id: string;
  cli: string;
  state: AgentState;
  since: number;
  project?: string;
}

export const WORKING_TTL_MS = 600_000;
export const PERMISSION_TTL_MS = 1_800_000;
export const DONE_TTL_MS = 1_800_000;
export const DONE_FADE_MS = 300_000;
export const DONE_ALERT_TURN_MS = 20_000;
export const SEND_GAP_MS = 1_000;
export const SHARED_MAX = 8;

const HIDDEN_MAX = 20;
const HIDDEN_CHARS = 40;

export function agentDisplayName(cli: string): string {
  return cli === 'claude' ? 'Claude Code' : 'Codex';
}

/** The new state after an event, 'end' when the session ends, or null when nothing changes. */
export function agentStateFor(event: AgentEvent, current: AgentState | undefined): AgentState | 'end' | null {
  switch (event.event) {
    case 'UserPromptSubmit':
      return 'working';
    case 'PostToolUse':
      return current ? 'working' : null;
    case 'PermissionRequest':
      return 'permission';
    case 'Stop':
    case 'StopFailure':
    case 'Interrupt':
      return event.sub ? null : 'done';
    case 'Notification':
      return event.kind === 'idle_prompt' && current === 'working' ? 'done' : null;
    case 'SessionEnd':
      return event.sub ? null : 'end';
    default:
      return null;
  }
}

/** A permission alert only on entering the wait; a done alert only after a long enough turn. */
export function agentAlertFor(event: string, previous: AgentSession | undefined, next: AgentState, now: number): AgentAlert | null {
  if (next === 'permission') return previous?.state === 'permission' ? null : 'permission';
  if (next === 'done' && event === 'Stop' && previous?.state === 'working' && now - previous.turnStart >= DONE_ALERT_TURN_MS) {
    return 'done';
  }
  return null;
}

/** When a session ends without further events. */
export function sessionEnd(session: AgentSession): number {
  if (session.state === 'working') return session.last + WORKING_TTL_MS;
  return session.since + (session.state === 'permission' ? PERMISSION_TTL_MS : DONE_TTL_MS);
}

/** A public id: 6 base-36 digits from 6 random bytes. */
export function newAgentId(random: (bytes: Uint8Array) => void = (b) => crypto.getRandomValues(b)): string {
  const bytes = new Uint8Array(6);
  random(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

/** The hidden-project field's text as a list: split at , ; and line feeds, trimmed, no repeats ignoring case. */
export function parseHiddenProjects(text: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const piece of text.split(/[,;\n]/)) {
    const name = Array.from(piece.trim()).slice(0, HIDDEN_CHARS).join('');
    const folded = name.toLowerCase();
    if (name === '' || seen.has(folded)) continue;
    seen.add(folded);
    out.push(name);
    if (out.length === HIDDEN_MAX) break;
  }
  return out;
}

/** The list to share: newest first (ties by id), at most 8, projects only when allowed and not hidden. */
export function sharedSessions(sessions: Iterable<AgentSession>, withProject: boolean, hidden: readonly string[]): SharedSession[] {
  const hiddenSet = new Set(hidden.map((h) => h.toLowerCase()));
  return [...sessions]
    .sort((a, b) => b.since - a.since || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, SHARED_MAX)
    .map((s) => {
      const shared: SharedSession = { id: s.id, cli: s.cli, state: s.state, since: s.since };
      if (withProject && s.project && !hiddenSet.has(s.project.toLowerCase())) shared.project = s.project;
      return shared;
    });
}

export interface AgentSummary {
  state: AgentState;
  faded: boolean;
  count: number;
  sessions: SharedSession[];
}

const isShared = (value: unknown): value is SharedSession => {
  const s = value as SharedSession;
  return typeof s === 'object' && s !== null && typeof s.since === 'number' && ['working', 'permission', 'done'].includes(s.state);
};

function rank(session: SharedSession, now: number): number {
  if (session.state === 'permission') return 0;
  if (session.state === 'working') return 2;
  return now - session.since <= DONE_FADE_MS ? 1 : 3;
}

/** What the agent badge shows for a user's shared sessions: the most pressing one first. */
export function agentSummary(list: readonly unknown[] | undefined, now: number): AgentSummary | null {
  const sessions = (list ?? []).filter(isShared);
  if (sessions.length === 0) return null;
  const sorted = sessions
    .map((s) => ({ s, r: rank(s, now) }))
    .sort((a, b) => a.r - b.r || b.s.since - a.s.since)
    .map(({ s }) => s);
  return { state: sorted[0].state, faded: rank(sorted[0], now) === 3, count: sorted.length, sessions: sorted };
}

/** The earliest future moment at which a done session fades, or null. */
export function nextAgentFade(list: readonly unknown[] | undefined, now: number): number | null {
  let next: number | null = null;
  for (const s of (list ?? []).filter(isShared)) {
    const at = s.since + DONE_FADE_MS;
    if (s.state === 'done' && at > now && (next === null || at < next)) next = at;
  }
  return next;
}

// Anything beyond these is quoted, so that no shell reads a path's white space or metacharacters.
const PLAIN_PATH = /^[A-Za-z0-9/._-]+$/;

/** The hook command: the path (quoted when needed), the agent, and the profile when not the default. */
export function hookCommand(path: string, cli: 'claude' | 'codex', profile: string): string {
  const slashed = path.replaceAll('\\', '/');
  const quoted = PLAIN_PATH.test(slashed) ? slashed : `"${slashed.replace(/["$`\\]/g, '\\$&')}"`;
  return `${quoted} ${cli}${profile !== 'default' ? ` --profile ${profile}` : ''}`;
}

const CLAUDE_EVENTS = ['UserPromptSubmit', 'PermissionRequest', 'PostToolUse', 'Notification', 'Stop', 'StopFailure', 'SessionEnd'];
const CODEX_EVENTS = ['UserPromptSubmit', 'PermissionRequest', 'PostToolUse', 'Stop', 'Interrupt', 'SessionEnd'];

export function claudeHookConfig(path: string, profile: string): string {
  const command = hookCommand(path, 'claude', profile);
  const hooks: Record<string, unknown> = {};
  for (const name of CLAUDE_EVENTS) {
    const entry = { hooks: [{ type: 'command', command, timeout: 3 }] };
    hooks[name] = [name === 'Notification' ? { matcher: 'idle_prompt', ...entry } : entry];
  }
  return JSON.stringify({ hooks }, null, 2);
}

export function codexHookConfig(path: string, profile: string): string {
  const command = hookCommand(path, 'codex', profile);
  const hooks: Record<string, unknown> = {};
  for (const name of CODEX_EVENTS) hooks[name] = [{ hooks: [{ type: 'command', command, commandWindows: command, timeout: 3 }] }];
  return JSON.stringify({ hooks }, null, 2);
}
