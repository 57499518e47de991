import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NativeBridge, parseStoredSession } from './bridge';
import type { QmShell } from './shell';

const global = window as unknown as { qmShell?: QmShell };

let calls: { name: string; args: unknown }[];
let answer: unknown;
let listeners: Map<string, (payload: unknown) => void>;

beforeEach(() => {
  calls = [];
  answer = null;
  listeners = new Map();
  const fake: QmShell = {
    invoke: async (name, args) => {
      calls.push({ name, args });
      return answer;
    },
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    channel: () => ({}),
  };
  global.qmShell = fake;
});

afterEach(() => {
  delete global.qmShell;
});

describe('inShell', () => {
  it('is fixed at first load from the injected interface', async () => {
    vi.resetModules();
    expect((await import('./shell')).inShell).toBe(true);
    delete global.qmShell;
    vi.resetModules();
    const outside = await import('./shell');
    expect(outside.inShell).toBe(false);
    global.qmShell = { invoke: async () => null, listen: async () => () => {}, channel: () => ({}) };
    expect(outside.inShell).toBe(false);
  });
});

describe('NativeBridge', () => {
  it.each([
    [() => NativeBridge.appInfo(), 'app_info', undefined],
    [() => NativeBridge.takePendingInvite(), 'take_pending_invite', undefined],
    [() => NativeBridge.autostartSet(true), 'autostart_set', { enabled: true }],
    [() => NativeBridge.taskbarBadge(true, '3'), 'taskbar_badge', { on: true, label: '3' }],
    [() => NativeBridge.trayUpdate({ status: 'online' }), 'tray_update', { state: { status: 'online' } }],
    [() => NativeBridge.settingsSave('{}'), 'settings_save', { json: '{}' }],
    [() => NativeBridge.deviceKey('https://a.example', true), 'device_key', { server: 'https://a.example', create: true }],
    [() => NativeBridge.e2eeOpen('https://a.example', 'c2U='), 'e2ee_open', { server: 'https://a.example', ciphertext: 'c2U=' }],
    [() => NativeBridge.e2eeSeal('cGs=', 'bWs='), 'e2ee_seal', { publicKey: 'cGs=', mediaKey: 'bWs=' }],
    [() => NativeBridge.keyName(17), 'key_name', { code: 17 }],
    [() => NativeBridge.agentListen(true, false), 'agent_listen', { on: true, project: false }],
    [() => NativeBridge.logWrite('warn', 'x'), 'log_write', { level: 'warn', message: 'x' }],
    [() => NativeBridge.diagnosticsExport('r'), 'diagnostics_export', { report: 'r' }],
    [() => NativeBridge.updateCheck('https://a.example'), 'update_check', { server: 'https://a.example' }],
    [() => NativeBridge.deviceKeyReset('https://a.example'), 'device_key_reset', { server: 'https://a.example' }],
    [() => NativeBridge.quit(), 'app_quit', undefined],
  ])('sends %#: %s', async (run, name, args) => {
    await run();
    expect(calls).toEqual([{ name, args }]);
  });

  it('stores a session under its own server with the whole object as text', async () => {
    const session = { server: 'https://a.example', token: 't', userId: '1', deviceId: '2' };
    await NativeBridge.sessionSet(session);
    expect(calls).toEqual([{ name: 'session_set', args: { server: 'https://a.example', json: JSON.stringify(session) } }]);
  });

  it('passes a rejection string through unchanged', async () => {
    global.qmShell!.invoke = async () => Promise.reject('credential_read: locked');
    await expect(NativeBridge.sessionClear('https://a.example')).rejects.toBe('credential_read: locked');
  });

  it('hands event payloads to the handler and ends the subscription', async () => {
    const seen: unknown[] = [];
    const stop = await NativeBridge.onToast((args) => seen.push(args));
    listeners.get('toast')!('open:42');
    expect(seen).toEqual(['open:42']);
    stop();
    expect(listeners.has('toast')).toBe(false);
  });
});

describe('sessionGet', () => {
  const server = 'https://a.example';
  it.each([
    [null, null],
    ['', null],
    ['not json', null],
    ['[]', null],
    [JSON.stringify({ server, token: '' }), null],
    [JSON.stringify({ server }), null],
    [JSON.stringify({ server: `${server}/`, token: 't' }), null],
    [JSON.stringify({ server, token: 't', userId: '5' }), { server, token: 't', userId: '5' }],
  ])('stored %j gives %j', async (stored, session) => {
    answer = stored;
    expect(await NativeBridge.sessionGet(server)).toEqual(session);
    expect(calls).toEqual([{ name: 'session_get', args: { server } }]);
  });

  it('checks a token that is not a string', () => {
    expect(parseStoredSession(JSON.stringify({ server: 'https://b', token: 5 }), 'https://b')).toBeNull();
  });
});
