import { describe, expect, it, vi } from 'vitest';
import { askForDevices, deviceOptions, devicesHidden, readDeviceLists } from './audio-devices';

const DEFAULT = { value: '', label: 'System default' };

describe('device pickers', () => {
  it.each([
    ['named devices after the default', 'input', [{ deviceId: 'a', label: 'Headset' }], '', [DEFAULT, { value: 'a', label: 'Headset' }]],
    [
      'unnamed devices by their place, counting from 1',
      'input',
      [
        { deviceId: 'a', label: 'Headset' },
        { deviceId: 'b', label: '' },
      ],
      '',
      [DEFAULT, { value: 'a', label: 'Headset' }, { value: 'b', label: 'Microphone 2' }],
    ],
    ['unnamed outputs as speakers', 'output', [{ deviceId: 'x', label: '' }], 'x', [DEFAULT, { value: 'x', label: 'Speaker 1' }]],
    ['a chosen device that is gone as missing', 'output', [{ deviceId: 'x', label: 'Desk' }], 'gone', [DEFAULT, { value: 'x', label: 'Desk' }, { value: 'gone', label: 'Device not connected' }]],
    ['only the default when listing failed', 'input', null, 'gone', [DEFAULT]],
    // Before a media permission: one nameless device per kind, whose id would be the default's.
    ['no devices without ids, as before a media permission', 'output', [{ deviceId: '', label: '' }], '', [DEFAULT]],
    [
      'a device listed twice once',
      'input',
      [
        { deviceId: 'a', label: 'Headset' },
        { deviceId: 'a', label: 'Headset' },
      ],
      'a',
      [DEFAULT, { value: 'a', label: 'Headset' }],
    ],
  ] as const)('lists %s', (_, kind, devices, chosen, want) => {
    expect(deviceOptions(devices, kind, chosen)).toEqual(want);
  });

  it('tells hidden devices apart and asks for them once, ending the capture at once', async () => {
    expect(devicesHidden({ inputs: [{ deviceId: '', label: '' }], outputs: [] })).toBe(true);
    expect(devicesHidden({ inputs: [{ deviceId: 'a', label: 'Mic' }], outputs: [] })).toBe(false);
    expect(devicesHidden(null)).toBe(false);
    const track = { stop: vi.fn() };
    const granted = { getUserMedia: vi.fn(async () => ({ getTracks: () => [track] }) as unknown as MediaStream) };
    expect(await askForDevices(granted)).toBe(true);
    expect([granted.getUserMedia.mock.calls[0], track.stop.mock.calls.length]).toEqual([[{ audio: true, video: false }], 1]);
    expect(await askForDevices({ getUserMedia: () => Promise.reject(new DOMException('no', 'NotAllowedError')) })).toBe(false);
    expect(await askForDevices(undefined)).toBe(false);
  });

  it('reads no lists when the browser refuses to list', async () => {
    expect(await readDeviceLists(() => Promise.reject(new Error('no')))).toBeNull();
  });
});
