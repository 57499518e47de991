import { describe, expect, it } from 'vitest';
import { checkSettings, defaultServerEntry, defaultSettings } from '../core/settings-check';
import { composeReport, reportSettings, serverHost, valueLine, type ReportInput } from './diagnostics';

const CURRENT = 'http://127.0.0.1:8443';
const OTHER = 'https://chat.other-place.example';

function input(overrides: Partial<ReportInput> = {}): ReportInput {
  const settings = defaultSettings();
  settings.server = CURRENT;
  settings.servers = { [CURRENT]: { ...defaultServerEntry(), name: 'Home' }, [OTHER]: { ...defaultServerEntry(), name: 'Work' } };
  return {
    created: '2026-03-01T09:05:07.123Z',
    version: '0.1.17',
    dev: false,
    profile: 'default',
    windows: 'Debian GNU/Linux 12 (6.1.0-18-amd64)',
    webview2: '102.0.5005.177',
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36',
    language: 'en',
    server: CURRENT,
    check: { reachable: true, version: '2.4.0' },
    signedIn: true,
    gateway: 'connected',
    voice: { status: 'idle', encrypted: false, ping: null, streaming: false, watching: 0 },
    stats: { workingSet: 241_172_480, privateBytes: 104_857_600, cpuPercent: 3.25, processes: 4 },
    devices: [
      { kind: 'audioinput', label: 'Built-in microphone', deviceId: 'default' },
      { kind: 'videoinput', label: 'Camera', deviceId: 'cam' },
      { kind: 'audiooutput', label: '', deviceId: 'f00d' },
    ],
    settings,
    ...overrides,
  };
}

const linesOf = (text: string) => text.split('\n');
const settingsPart = (text: string) => JSON.parse(text.slice(text.indexOf('settings:\n') + 'settings:\n'.length));

describe('valueLine', () => {
  it.each([
    ['created', '2026', 'created            2026'],
    ['server reachable', true, 'server reachable   true'],
    ['server version', null, 'server version     –'],
    ['windows', '', 'windows            –'],
    ['watching', 0, 'watching           0'],
    ['a label of twenty ch', 'x', 'a label of twenty ch x'],
  ])('%s: %j', (label, value, line) => {
    expect(valueLine(label, value)).toBe(line);
  });
});

describe('serverHost', () => {
  it.each([
    ['http://127.0.0.1:8443', '127.0.0.1:8443'],
    ['https://chat.example.com', 'chat.example.com'],
    ['https://chat.example.com:443', 'chat.example.com'],
    ['', ''],
    ['not an address', ''],
  ])('%s → %s', (origin, host) => {
    expect(serverHost(origin)).toBe(host);
  });
});

describe('composeReport', () => {
  it('writes the head, the value lines in order and the figures of the second reading', () => {
    const lines = linesOf(composeReport(input()));
    expect(lines.slice(0, 33)).toEqual([
      'Quillmarch diagnostics',
      '======================',
      '',
      'created            2026-03-01T09:05:07.123Z',
      'version            0.1.17',
      'profile            default',
      'windows            Debian GNU/Linux 12 (6.1.0-18-amd64)',
      'webview2           102.0.5005.177',
      'user agent         Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36',
      'ui language        en',
      '',
      'server             127.0.0.1:8443',
      'server reachable   true',
      'server version     2.4.0',
      'signed in          true',
      'gateway            connected',
      '',
      'voice              idle',
      'voice e2ee         false',
      'voice ping         –',
      'streaming          false',
      'watching           0',
      '',
      'memory (WS)        230.0 MB',
      'private bytes      100.0 MB',
      'cpu                3.3 %',
      'processes          4',
      '',
      'audio devices:',
      '  audioinput   Built-in microphone [default]',
      '  audiooutput  (no label)',
      '',
      'settings:',
    ]);
    expect(lines[1]).toHaveLength(22);
  });

  it('ends with the settings closing brace and no line feed', () => {
    const text = composeReport(input());
    expect(text.endsWith('\n}')).toBe(true);
    expect(text.endsWith('\n')).toBe(false);
  });

  it.each<[string, Partial<ReportInput>, string[], string[]]>([
    ['a development build', { dev: true }, ['version            0.1.17 (dev)'], []],
    ['no server set', { server: '', check: null }, ['server             –', 'server reachable   –', 'server version     –'], []],
    ['an unreachable server', { check: { reachable: false, version: null } }, ['server reachable   false', 'server version     –'], []],
    [
      'a call',
      { voice: { status: 'connected', encrypted: true, ping: 42, streaming: true, watching: 2 } },
      ['voice              connected', 'voice e2ee         true', 'voice ping         42 ms', 'streaming          true', 'watching           2'],
      [],
    ],
    ['no statistics', { stats: null }, ['watching           0', '', 'audio devices:'], ['memory (WS)', 'cpu']],
    ['an unknown processor share', { stats: { workingSet: 0, privateBytes: 0, cpuPercent: null, processes: 1 } }, ['cpu                –'], []],
    ['no audio device', { devices: [{ kind: 'videoinput', label: 'Camera', deviceId: 'c' }] }, ['audio devices:', '  –', ''], ['Camera']],
  ])('%s', (_, overrides, together, absent) => {
    const text = composeReport(input(overrides));
    expect(text).toContain(together.join('\n'));
    for (const part of absent) expect(text).not.toContain(part);
  });

  it('names no other server, no server name, user name or token', () => {
    const base = input();
    base.settings.servers[CURRENT].devices = { '12': { deviceId: 'dev-123', publicKey: 'A'.repeat(44) } };
    base.settings.agent.hidden = ['secret-project', 'another'];
    const text = composeReport(base);
    for (const secret of ['other-place', OTHER, 'Home', 'Work', 'dev-123', 'AAAA', CURRENT, 'secret-project', 'another']) {
      expect(text).not.toContain(secret);
    }
  });
});

describe('reportSettings', () => {
  it('replaces the keyed collections by their sizes and moves the changed keys to the end, audio last', () => {
    const settings = checkSettings({
      server: CURRENT,
      servers: { [CURRENT]: {}, [OTHER]: {} },
      userVolumes: { '10': 50, '11': 80, '12': 120 },
      localMutes: { '10': true },
      streamVolumes: {},
      collapsed: { '7': true, '8': true },
      audio: { inputDevice: 'mic-id', outputDevice: '' },
      agent: { hidden: ['alpha', 'beta', 'gamma'] },
    });
    const shown = reportSettings(settings, '127.0.0.1:8443');
    const keys = Object.keys(shown);
    expect(keys.slice(-7)).toEqual(['server', 'servers', 'userVolumes', 'localMutes', 'streamVolumes', 'collapsed', 'audio']);
    expect(keys).toHaveLength(Object.keys(settings).length);
    expect(shown).toMatchObject({ server: '127.0.0.1:8443', servers: 2, userVolumes: 3, localMutes: 1, streamVolumes: 0, collapsed: 2 });
    expect(shown.audio).toMatchObject({ inputDevice: '(chosen)', outputDevice: '' });
    expect(shown.agent).toMatchObject({ hidden: 3 });
    // The settings themselves stay as they were.
    expect(settings.audio.inputDevice).toBe('mic-id');
    expect(settings.agent.hidden).toEqual(['alpha', 'beta', 'gamma']);
  });

  it('is written as JSON indented by two spaces', () => {
    const text = composeReport(input());
    expect(settingsPart(text).servers).toBe(2);
    expect(text).toContain('\n  "servers": 2,\n');
    expect(text).toContain('\n  "audio": {\n    "inputDevice": "",\n');
  });
});
