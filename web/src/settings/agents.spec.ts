import { describe, expect, it } from 'vitest';
import {
  agentAlertFor,
  agentStateFor,
  agentSummary,
  claudeHookConfig,
  codexHookConfig,
  hookCommand,
  newAgentId,
  nextAgentFade,
  parseHiddenProjects,
  sharedSessions,
  type AgentSession,
  type AgentState,
} from './agents';

const ev = (event: string, extra: { sub?: boolean; kind?: string } = {}) => ({ cli: 'claude', session: 's', event, ...extra });

describe('agentStateFor', () => {
  it.each<[string, { sub?: boolean; kind?: string }, AgentState | undefined, AgentState | 'end' | null]>([
    ['UserPromptSubmit', {}, undefined, 'working'],
    ['PostToolUse', {}, undefined, null],
    ['PostToolUse', {}, 'done', 'working'],
    ['PermissionRequest', {}, 'working', 'permission'],
    ['Stop', {}, 'working', 'done'],
    ['StopFailure', {}, 'working', 'done'],
    ['Interrupt', {}, 'working', 'done'],
    ['Stop', { sub: true }, 'working', null],
    ['Notification', { kind: 'idle_prompt' }, 'working', 'done'],
    ['Notification', { kind: 'idle_prompt' }, 'permission', null],
    ['Notification', { kind: 'other' }, 'working', null],
    ['SessionEnd', {}, 'working', 'end'],
    ['SessionEnd', { sub: true }, 'working', null],
    ['SessionStart', {}, undefined, null],
  ])('%s %o from %s → %s', (name, extra, current, expected) => {
    expect(agentStateFor(ev(name, extra), current)).toBe(expected);
  });
});

describe('agentAlertFor', () => {
  const session = (state: AgentState, turnStart = 0): AgentSession => ({ key: 'k', id: 'i', cli: 'claude', state, since: 0, last: 0, turnStart });
  it.each<[string, AgentSession | undefined, AgentState, number, string | null]>([
    ['PermissionRequest', undefined, 'permission', 0, 'permission'],
    ['PermissionRequest', session('permission'), 'permission', 0, null],
    ['Stop', session('working'), 'done', 15_000, null],
    ['Stop', session('working'), 'done', 20_000, 'done'],
    ['Stop', session('working'), 'done', 25_000, 'done'],
    ['StopFailure', session('working'), 'done', 25_000, null],
    ['Stop', session('permission'), 'done', 25_000, null],
  ])('%s after %o to %s at %d → %s', (name, previous, next, now, expected) => {
    expect(agentAlertFor(name, previous, next, now)).toBe(expected);
  });
});

describe('parseHiddenProjects', () => {
  it('splits, trims, drops empties and repeats ignoring case', () => {
    expect(parseHiddenProjects('a, b;A\n\n c')).toEqual(['a', 'b', 'c']);
  });
  it('cuts names to 40 characters and keeps at most 20', () => {
    expect(parseHiddenProjects('x'.repeat(50))).toEqual(['x'.repeat(40)]);
    const many = Array.from({ length: 25 }, (_, i) => `p${i}`).join(',');
    expect(parseHiddenProjects(many)).toHaveLength(20);
  });
});

describe('sharedSessions', () => {
  const make = (id: string, since: number, project?: string): AgentSession => ({
    key: id,
    id,
    cli: 'codex',
    state: 'working',
    since,
    last: since,
    turnStart: since,
    project,
  });
  it('shares the 8 newest of 9, ties in id order', () => {
    const list = [make('b', 5), make('a', 5), ...Array.from({ length: 7 }, (_, i) => make(`z${i}`, i))];
    const ids = sharedSessions(list, false, []).map((s) => s.id);
    expect(ids).toEqual(['z6', 'a', 'b', 'z5', 'z4', 'z3', 'z2', 'z1']);
  });
  it('leaves out hidden projects ignoring case, and every project when not allowed', () => {
    const list = [make('a', 2, 'myproj'), make('b', 1, 'other')];
    expect(sharedSessions(list, true, ['MyProj'])).toEqual([
      { id: 'a', cli: 'codex', state: 'working', since: 2 },
      { id: 'b', cli: 'codex', state: 'working', since: 1, project: 'other' },
    ]);
    expect(sharedSessions(list, false, []).some((s) => 'project' in s)).toBe(false);
  });
});

describe('agentSummary and nextAgentFade', () => {
  const s = (state: AgentState, since: number) => ({ id: `${state}${since}`, cli: 'claude', state, since });
  it('ranks permission, fresh done, working, faded done', () => {
    const now = 1_000_000;
    const summary = agentSummary([s('done', 0), s('working', 10), s('done', now - 1000), s('working', 20)], now);
    expect(summary?.sessions.map((x) => x.id)).toEqual([`done${now - 1000}`, 'working20', 'working10', 'done0']);
    expect(summary).toMatchObject({ state: 'done', faded: false, count: 4 });
    expect(agentSummary([s('done', 0)], now)).toMatchObject({ state: 'done', faded: true });
    expect(agentSummary([s('working', 1), s('permission', 0)], now)?.state).toBe('permission');
    expect(agentSummary([], now)).toBeNull();
    expect(agentSummary(undefined, now)).toBeNull();
  });
  it('names the next fade of a done session', () => {
    expect(nextAgentFade([s('done', 100), s('done', 50), s('working', 0)], 1000)).toBe(300_050);
    expect(nextAgentFade([s('done', 0)], 300_000)).toBeNull();
  });
});

describe('hook snippets', () => {
  it.each([
    ['/usr/lib/quillmarch/quillmarch-hook', 'default', '/usr/lib/quillmarch/quillmarch-hook claude'],
    ['/opt/Q M/quillmarch-hook', 'work', '"/opt/Q M/quillmarch-hook" claude --profile work'],
    ['C:\\Apps\\qm\\quillmarch-hook.exe', 'default', '"C:/Apps/qm/quillmarch-hook.exe" claude'],
    ['/opt/a;rm -rf ~/q', 'default', '"/opt/a;rm -rf ~/q" claude'],
    ['/opt/$(x)`y`"z/q', 'default', '"/opt/\\$(x)\\`y\\`\\"z/q" claude'],
  ])('command for %s (%s)', (path, profile, expected) => {
    expect(hookCommand(path, 'claude', profile)).toBe(expected);
  });

  it('builds the Claude Code snippet with its keys, matcher and indent', () => {
    const command = '"/opt/Q M/quillmarch-hook" claude --profile work';
    const entry = `[\n      {\n        "hooks": [\n          {\n            "type": "command",\n            "command": ${JSON.stringify(command)},\n            "timeout": 3\n          }\n        ]\n      }\n    ]`;
    const text = claudeHookConfig('/opt/Q M/quillmarch-hook', 'work');
    expect(Object.keys(JSON.parse(text).hooks)).toEqual(['UserPromptSubmit', 'PermissionRequest', 'PostToolUse', 'Notification', 'Stop', 'StopFailure', 'SessionEnd']);
    expect(text.startsWith(`{\n  "hooks": {\n    "UserPromptSubmit": ${entry},`)).toBe(true);
    expect(text).toContain('"Notification": [\n      {\n        "matcher": "idle_prompt",\n        "hooks": [');
    expect(text.match(/matcher/g)).toHaveLength(1);
  });

  it('builds the Codex snippet with the Windows command and no matcher', () => {
    const parsed = JSON.parse(codexHookConfig('/opt/Q M/quillmarch-hook', 'work'));
    expect(Object.keys(parsed.hooks)).toEqual(['UserPromptSubmit', 'PermissionRequest', 'PostToolUse', 'Stop', 'Interrupt', 'SessionEnd']);
    const command = '"/opt/Q M/quillmarch-hook" codex --profile work';
    expect(Object.keys(parsed.hooks.Stop[0].hooks[0])).toEqual(['type', 'command', 'commandWindows', 'timeout']);
    expect(parsed.hooks.Stop).toEqual([{ hooks: [{ type: 'command', command, commandWindows: command, timeout: 3 }] }]);
  });
});

it('makes 6-digit base-36 ids from the random bytes', () => {
  expect(newAgentId((b) => b.set([0, 35, 36, 71, 255, 10]))).toBe('0z0z3a');
});
