import { describe, expect, it } from 'vitest';
import { deviceOptions, readDeviceLists } from './audio-devices';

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
  ] as const)('lists %s', (_, kind, devices, chosen, want) => {
    expect(deviceOptions(devices, kind, chosen)).toEqual(want);
  });

  it('reads no lists when the browser refuses to list', async () => {
    expect(await readDeviceLists(() => Promise.reject(new Error('no')))).toBeNull();
  });
});
