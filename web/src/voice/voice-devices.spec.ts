import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeMix, lastRoom, voiceRig } from './fixtures/fake-voice';
import { micMove, type WatchedMic } from './voice-devices';

const mic = (over: Partial<WatchedMic>): WatchedMic => ({
  label: 'USB',
  usingDefault: false,
  chosenDevice: 'usb',
  fellBack: false,
  reacquire: async () => {},
  returnToChosen: async () => {},
  deviceGone: async () => {},
  ...over,
});
const input = (deviceId: string, label = deviceId) => ({ deviceId, kind: 'audioinput' as const, label });

describe('what the microphone does about a device change', () => {
  it.each([
    ['returns to the chosen device when it is back', mic({ fellBack: true, usingDefault: true, label: 'Built-in' }), [input('default', 'Default - Built-in'), input('usb')], 'return'],
    ['stays on the fallback while the chosen device is still gone', mic({ fellBack: true, usingDefault: true, label: 'Built-in' }), [input('default', 'Default - Built-in')], null],
    ['falls back when the chosen device is gone though its capture runs on', mic({}), [input('default', 'Default - Built-in')], 'gone'],
    ['keeps the chosen device that is still there', mic({}), [input('default', 'Default - Built-in'), input('usb')], null],
    ['follows a new system default', mic({ chosenDevice: '', usingDefault: true, label: 'Built-in' }), [input('default', 'Default - Headset')], 'follow'],
    ['judges nothing by nameless devices', mic({}), [input('')], null],
  ] as const)('%s', (_, watched, devices, want) => {
    expect(micMove(watched, devices)).toBe(want);
  });
});

describe('device changes in a call', () => {
  let media: EventTarget & { list: MediaDeviceInfo[]; enumerateDevices: () => Promise<MediaDeviceInfo[]> };
  beforeEach(() => {
    media = Object.assign(new EventTarget(), { list: [] as MediaDeviceInfo[], enumerateDevices: async () => media.list });
    vi.stubGlobal('navigator', { mediaDevices: media });
  });
  afterEach(() => vi.unstubAllGlobals());

  const change = async (devices: Partial<MediaDeviceInfo>[]) => {
    media.list = devices as MediaDeviceInfo[];
    media.dispatchEvent(new Event('devicechange'));
    await new Promise((r) => setTimeout(r, 0));
  };

  it('takes the chosen microphone again when it is back, and a lost output falls back with a notice', async () => {
    const rig = voiceRig({ mixContext: () => new FakeMix() as never });
    rig.settings.audio.outputDevice = 'desk';
    await rig.session.join('13');
    expect(lastRoom()).toBeDefined();
    const pipeline = rig.rig.mics[0];
    Object.assign(pipeline, { chosenDevice: 'usb', fellBack: true, label: 'Built-in' });
    await change([input('default', 'Default - Built-in'), input('usb'), { deviceId: 'desk', kind: 'audiooutput', label: 'Desk' }]);
    expect(pipeline.returnToChosen).toHaveBeenCalledTimes(1);
    expect([FakeMix.made.at(-1)!.sinkId, rig.rig.notices]).toEqual(['desk', []]);

    await change([input('default', 'Default - Built-in'), input('usb')]);
    expect([FakeMix.made.at(-1)!.sinkId, rig.rig.notices]).toEqual(['', ['voice.outputLost']]);
    // Said once while it stays away; taken again when it is back.
    await change([input('default', 'Default - Built-in')]);
    expect(rig.rig.notices).toEqual(['voice.outputLost']);
    await change([input('default', 'Default - Built-in'), { deviceId: 'desk', kind: 'audiooutput', label: 'Desk' }]);
    expect([FakeMix.made.at(-1)!.sinkId, rig.rig.notices]).toEqual(['desk', ['voice.outputLost']]);
  });
});
