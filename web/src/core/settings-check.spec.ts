import { afterEach, describe, expect, it } from 'vitest';
import { applyPlatform } from './platform.svelte';
import { checkSettings, defaultSettings } from './settings-check';

const KEY = (n: number) => `${String(n).padStart(2, '0')}${'A'.repeat(42)}`; // 44 Base64 characters

describe('checkSettings', () => {
  it('gives the defaults for anything that is not an object, and drops unknown keys', () => {
    for (const value of [null, 'text', 5, [], undefined]) expect(checkSettings(value)).toEqual(defaultSettings());
    expect(checkSettings({ surprise: 1, theme: 'dark' })).toEqual({ ...defaultSettings(), theme: 'dark' });
  });

  it.each([
    ['chatFontSize', 11, 14],
    ['chatFontSize', 17, 14],
    ['chatFontSize', 15.6, 16],
    ['chatFontSize', '15', 14],
    ['language', 'fr', 'system'],
    ['language', 'de', 'de'],
    ['accent', 'graphite', 'graphite'],
    ['accent', 'red', 'blue'],
    ['compact', 'true', false],
    ['mica', false, false],
    ['streamCodec', 'vp9', 'auto'],
    ['server', 'https://chat.example', 'https://chat.example'],
    ['server', 'https://chat.example/', ''],
    ['server', 'https://Chat.example', ''],
    ['server', 'http://chat.example', ''],
  ])('%s %j loads as %j', (key, stored, loaded) => {
    expect(checkSettings({ [key]: stored })[key as keyof ReturnType<typeof defaultSettings>]).toEqual(loaded);
  });

  describe('the translucent window', () => {
    afterEach(() => applyPlatform('linux'));

    it.each([
      ['windows', {}, true],
      ['linux', {}, false],
      ['linux', { mica: true }, true],
      ['windows', { mica: false }, false],
    ] as const)('on %s, stored %j, loads as %j', (platform, stored, mica) => {
      applyPlatform(platform);
      expect(checkSettings(stored).mica).toBe(mica);
    });
  });

  it.each([
    [{ from: 1500, to: -5 }, { enabled: false, from: 1439, to: 0 }],
    [{ enabled: true, from: 'x', to: 60.4 }, { enabled: true, from: 1320, to: 60 }],
    [{ from: Infinity }, { enabled: false, from: 1320, to: 480 }],
  ])('quiet %j loads as %j', (quiet, loaded) => {
    expect(checkSettings({ quiet }).quiet).toEqual(loaded);
  });

  it.each([
    [[17, 65539], [17, 65539]],
    [[0], []],
    [[1, 2, 3, 4, 5], []],
    [[1.5], []],
    [[131072], []],
    [[131071], [131071]],
    ['17', []],
  ])('pttKeys %j loads as %j', (keys, loaded) => {
    expect(checkSettings({ audio: { pttKeys: keys } }).audio.pttKeys).toEqual(loaded);
  });

  it('clamps audio numbers and cuts device ids', () => {
    const audio = checkSettings({ audio: { inputVolume: 250, outputVolume: -3, vadThreshold: -140, pttDelay: 1200.4, inputDevice: 'd'.repeat(300), mode: 'ptt', noise: 'loud' } }).audio;
    expect([audio.inputVolume, audio.outputVolume, audio.vadThreshold, audio.pttDelay]).toEqual([200, 0, -100, 1000]);
    expect([audio.inputDevice.length, audio.mode, audio.noise]).toEqual([200, 'ptt', 'standard']);
  });

  it('keeps only server entries whose key is already a normalised origin, and only the first 20', () => {
    const servers: Record<string, unknown> = { 'https://a.example/': { name: 'dropped' }, 'HTTPS://B.example': {}, 'http://localhost:3000': { name: 'Local' } };
    for (let i = 0; i < 25; i++) servers[`https://s${i}.example`] = {};
    const loaded = checkSettings({ servers }).servers;
    expect(Object.keys(loaded)).toEqual(['http://localhost:3000', ...Array.from({ length: 17 }, (_, i) => `https://s${i}.example`)]);
    expect(loaded['http://localhost:3000'].name).toBe('Local');
  });

  it('checks each server entry', () => {
    const keys = Array.from({ length: 25 }, (_, i) => KEY(i));
    const entry = checkSettings({
      servers: {
        'https://a.example': {
          name: 'n'.repeat(70),
          lastChannel: { '@me': '5', '1': 6 },
          lastSpace: 7,
          devices: { ann: { deviceId: '1', publicKey: 'pk', extra: true }, bob: { deviceId: 1, publicKey: 'pk' } },
          knownKeys: { '12': keys, '13': ['short', 5], abc: [KEY(1)] },
        },
      },
    }).servers['https://a.example'];
    expect(entry.name).toHaveLength(64);
    expect(entry.lastChannel).toEqual({ '@me': '5' });
    expect(entry.lastSpace).toBeNull();
    expect(entry.devices).toEqual({ ann: { deviceId: '1', publicKey: 'pk' } });
    expect(entry.knownKeys).toEqual({ '12': keys.slice(5) });
  });

  it('trims, cuts and limits hidden agent projects', () => {
    const hidden = ['  a  ', '', '   ', 'x'.repeat(50), 5, ...Array.from({ length: 25 }, (_, i) => `p${i}`)];
    const agent = checkSettings({ agent: { hidden, share: 'no', enabled: true } }).agent;
    expect(agent.hidden).toHaveLength(20);
    expect(agent.hidden.slice(0, 3)).toEqual(['a', 'x'.repeat(40), 'p0']);
    expect([agent.share, agent.enabled]).toEqual([true, true]);
  });

  it('keeps only digit keys and exact true values where the table says so', () => {
    const s = checkSettings({
      collapsed: { any: true, no: 1, '5': true },
      localMutes: { '12': true, ab: true, '13': 'true' },
      userVolumes: { '12': 250, '13': -1, x: 50, '14': 'loud' },
      streamVolumes: { '9': 99.6 },
    });
    expect(s.collapsed).toEqual({ any: true, '5': true });
    expect(s.localMutes).toEqual({ '12': true });
    expect(s.userVolumes).toEqual({ '12': 200, '13': 0 });
    expect(s.streamVolumes).toEqual({ '9': 100 });
  });

  it('never lets a stored key reach an object prototype', () => {
    const s = checkSettings(JSON.parse('{"collapsed":{"__proto__":true,"ok":true},"servers":{"__proto__":{}}}'));
    expect(Object.keys(s.collapsed)).toEqual(['ok']);
    expect(Object.getPrototypeOf(s.collapsed)).toBe(Object.prototype);
    expect(Object.keys(s.servers)).toEqual([]);
  });

  it('stores a stream encoder only with its text fields, cut and clamped', () => {
    expect(checkSettings({ streamEncoder: { codec: 'h264', impl: 'x'.repeat(70), hw: 'yes', at: -5 } }).streamEncoder).toEqual({
      codec: 'h264', impl: 'x'.repeat(64), hw: null, at: 0,
    });
    expect(checkSettings({ streamEncoder: { codec: 'h264' } }).streamEncoder).toBeNull();
    expect(checkSettings({ stream: { fps: 45, resolution: '1440', surface: 'monitor' } }).stream).toEqual({
      surface: 'monitor', resolution: '1440', fps: 30, content: 'auto', audio: true,
    });
  });
});
