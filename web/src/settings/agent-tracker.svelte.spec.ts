import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import type { Listener } from '../core/store.svelte';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { ALERT_BURST_MS, MAX_SESSIONS, agentTracker, startAgentTracker } from './agent-tracker.svelte';
import type { AgentEvent } from './agents';

let sent: unknown[];
let storeListener: Listener;
let agentHandler: (payload: unknown) => void;
let native: { agentListen: ReturnType<typeof vi.fn>; notifyShow: ReturnType<typeof vi.fn>; notifyClear: ReturnType<typeof vi.fn> };
let sounds: string[];
let inFront: boolean;
let quiet: boolean;
let ids: number;
let stop: () => void;

function start() {
  stop = startAgentTracker({
    inShell: true,
    store: {
      send: (op: string, data?: unknown) => void (op === 'agent_status' && sent.push((data as { sessions: unknown }).sessions)),
      on: (listener: Listener) => {
        storeListener = listener;
        return () => {};
      },
    },
    native: native as never,
    listen: async (_event, handler) => {
      agentHandler = handler;
      return () => {};
    },
    now: () => Date.now(),
    inFront: () => inFront,
    quiet: () => quiet,
    sound: (cue) => void sounds.push(cue),
    newId: () => `id${++ids}`,
  });
  flushSync();
}

const send = (event: string, extra: Partial<AgentEvent> = {}) => agentHandler({ cli: 'claude', session: 's1', event, ...extra });
const toasts = () => native.notifyShow.mock.calls.map(([toast]) => toast);
const cleared = () => native.notifyClear.mock.calls.map(([tag]) => tag);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000_000);
  applyLanguage('en');
  Object.assign(settings, defaultSettings());
  settings.agent.enabled = true;
  sent = [];
  sounds = [];
  inFront = false;
  quiet = false;
  ids = 0;
  native = { agentListen: vi.fn(async () => undefined), notifyShow: vi.fn(async () => undefined), notifyClear: vi.fn(async () => undefined) };
  start();
  await vi.advanceTimersByTimeAsync(0);
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('sessions', () => {
  it('creates nothing for PostToolUse of an unknown session, and re-times a done one', () => {
    send('PostToolUse');
    expect(agentTracker.local.size).toBe(0);
    send('UserPromptSubmit');
    send('Stop');
    vi.advanceTimersByTime(5000);
    send('PostToolUse');
    expect(agentTracker.local.get('claude:s1')).toMatchObject({ state: 'working', since: Date.now() });
  });

  it('keeps the parent working when a sub-agent stops', () => {
    send('UserPromptSubmit');
    send('Stop', { sub: true });
    expect(agentTracker.local.get('claude:s1')?.state).toBe('working');
  });

  it('ignores everything while disabled, and a self-test only records the signal', () => {
    send('SelfTest');
    expect(agentTracker.lastSignal).toEqual({ cli: 'claude', at: Date.now(), test: true });
    expect(agentTracker.local.size).toBe(0);
    settings.agent.enabled = false;
    flushSync();
    send('UserPromptSubmit');
    expect(agentTracker.local.size).toBe(0);
    expect(native.agentListen).toHaveBeenLastCalledWith(false, false);
  });

  it('forgets a working session 10 minutes after its last event', () => {
    send('UserPromptSubmit');
    vi.advanceTimersByTime(599_000);
    expect(agentTracker.local.size).toBe(1);
    vi.advanceTimersByTime(1_100);
    expect(agentTracker.local.size).toBe(0);
  });

  it('removes a session at SessionEnd and clears its toast', () => {
    send('PermissionRequest');
    send('SessionEnd');
    expect(agentTracker.local.size).toBe(0);
    expect(cleared()).toEqual(['agent:id1']);
  });
});

describe('alerts', () => {
  it.each([
    [15_000, []],
    [20_000, ['agentDone']],
    [25_000, ['agentDone']],
  ])('a Stop after a turn of %d ms → %o', (turn, expected) => {
    send('UserPromptSubmit');
    vi.advanceTimersByTime(turn);
    send('Stop');
    vi.advanceTimersByTime(ALERT_BURST_MS);
    expect(agentTracker.local.get('claude:s1')?.state).toBe('done');
    expect(sounds).toEqual(expected);
    expect(toasts()).toHaveLength(expected.length);
  });

  it('alerts once for two permission requests and clears the toast when answered', () => {
    send('UserPromptSubmit', { project: 'quill' });
    send('PermissionRequest');
    send('PermissionRequest');
    vi.advanceTimersByTime(ALERT_BURST_MS);
    expect(toasts()).toEqual([{ title: 'Claude Code needs your permission', body: 'An agent is waiting for your approval.', tag: 'agent:id1', args: 'agent' }]);
    send('PostToolUse');
    expect(cleared()).toEqual(['agent:id1']);
    expect(agentTracker.local.get('claude:s1')?.state).toBe('working');
  });

  it.each([
    ['in front', () => (inFront = true)],
    ['quiet', () => (quiet = true)],
    ['setting off', () => (settings.agent.alertPermission = false)],
  ])('stays silent when %s', (_name, arrange) => {
    arrange();
    send('PermissionRequest');
    vi.advanceTimersByTime(ALERT_BURST_MS);
    expect(toasts()).toEqual([]);
    expect(sounds).toEqual([]);
  });

  it('gives 2 000 sessions asking within 0.84 s one toast naming how many, and keeps a bounded number of sessions', () => {
    for (let i = 0; i < 2000; i++) {
      if (i % 250 === 0) vi.advanceTimersByTime(100);
      send('PermissionRequest', { session: `s${i}` });
    }
    vi.advanceTimersByTime(ALERT_BURST_MS);
    // The oldest sessions were forgotten to keep the bound; the count is of those still waiting.
    expect(agentTracker.local.size).toBe(MAX_SESSIONS);
    expect(toasts()).toEqual([
      { title: `${MAX_SESSIONS} agent sessions need your permission`, body: 'Agents are waiting for your approval.', tag: 'agent:burst:permission', args: 'agent' },
    ]);
    expect(sounds).toEqual(['agentPermission']);
    // The burst's toast goes once nobody waits any more.
    for (let i = 2000 - MAX_SESSIONS; i < 2000; i++) send('PostToolUse', { session: `s${i}` });
    expect(cleared().filter((tag) => tag.startsWith('agent:burst'))).toEqual(['agent:burst:permission']);
  });

  it('takes a burst\'s toast away when the sessions are forgotten at session end', () => {
    send('PermissionRequest', { session: 'a' });
    send('PermissionRequest', { session: 'b' });
    vi.advanceTimersByTime(ALERT_BURST_MS);
    storeListener('session_end', {});
    expect(cleared()).toContain('agent:burst:permission');
  });

  it('names the burst in German, and leaves out a request answered before the burst ends', () => {
    applyLanguage('de');
    send('PermissionRequest', { session: 'a' });
    send('PermissionRequest', { session: 'b' });
    send('PermissionRequest', { session: 'c' });
    send('PostToolUse', { session: 'c' });
    vi.advanceTimersByTime(ALERT_BURST_MS);
    expect(toasts().map((t) => [t.title, t.body])).toEqual([['2 Agent-Sitzungen brauchen deine Freigabe', 'Agents warten auf deine Zustimmung.']]);
    // A later request is a burst of its own, shown as that session's toast.
    send('PermissionRequest', { session: 'd' });
    vi.advanceTimersByTime(ALERT_BURST_MS);
    expect(toasts().at(-1)?.tag).toBe('agent:id4');
  });
});

describe('sharing', () => {
  it('sends three quick changes once at once and once after the gap with the latest state', () => {
    send('UserPromptSubmit');
    send('PermissionRequest');
    send('PostToolUse');
    send('Stop');
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(999);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual([{ id: 'id1', cli: 'claude', state: 'done', since: Date.now() - 1000 }]);
    vi.advanceTimersByTime(5000);
    expect(sent).toHaveLength(2);
  });

  it('never sends an empty list first, and sends it when sessions were shared', () => {
    storeListener('ready', {});
    expect(sent).toEqual([]);
    send('UserPromptSubmit');
    vi.advanceTimersByTime(1000);
    settings.agent.share = false;
    flushSync();
    expect(sent).toEqual([[{ id: 'id1', cli: 'claude', state: 'working', since: Date.now() - 1000 }], []]);
  });

  it('shares a project only when allowed and not hidden', () => {
    settings.agent.project = true;
    settings.agent.hidden = ['MyProj'];
    flushSync();
    send('UserPromptSubmit', { project: 'myproj' });
    send('UserPromptSubmit', { session: 's2', project: 'open' });
    vi.advanceTimersByTime(1000);
    expect(sent.at(-1)).toEqual([
      { id: 'id1', cli: 'claude', state: 'working', since: Date.now() - 1000 },
      { id: 'id2', cli: 'claude', state: 'working', since: Date.now() - 1000, project: 'open' },
    ]);
  });

  it('sends again at ready after a reconnect, and forgets sessions at session end', () => {
    send('UserPromptSubmit');
    vi.advanceTimersByTime(1000);
    storeListener('resumed', {});
    expect(sent).toHaveLength(2);
    storeListener('session_end', {});
    expect(agentTracker.local.size).toBe(0);
  });

  it('shows a failed listen as the error until a later call succeeds', async () => {
    native.agentListen.mockRejectedValueOnce('pipe_busy');
    settings.agent.share = false;
    flushSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(agentTracker.error).toBe('pipe_busy');
    settings.agent.share = true;
    flushSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(agentTracker.error).toBeNull();
  });
});
