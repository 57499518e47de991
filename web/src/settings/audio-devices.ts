// The audio pane's device pickers: the system default first, then the devices the browser lists,
// unnamed ones by their place, and a chosen device that is gone kept as "missing".
import { translate } from '../core/strings/i18n.svelte';

export interface DeviceOption {
  value: string;
  label: string;
}

export interface ListedDevice {
  deviceId: string;
  label: string;
}

export interface DeviceLists<T = ListedDevice> {
  inputs: T[];
  outputs: T[];
}

/** One picker's options; `chosen` is the device id in the settings (empty for the default). */
export function deviceOptions(devices: readonly ListedDevice[] | null, kind: 'input' | 'output', chosen: string): DeviceOption[] {
  const options: DeviceOption[] = [{ value: '', label: translate('audio.systemDefault') }];
  // Listing failed: the default alone, whatever was chosen.
  if (devices === null) return options;
  const unnamed = translate(kind === 'input' ? 'audio.mic' : 'audio.speaker');
  devices.forEach((device, i) => options.push({ value: device.deviceId, label: device.label || `${unnamed} ${i + 1}` }));
  if (chosen !== '' && !devices.some((device) => device.deviceId === chosen)) options.push({ value: chosen, label: translate('audio.missing') });
  return options;
}

/** Both lists, or null when the browser cannot list its devices. */
export async function readDeviceLists(list: () => Promise<DeviceLists>): Promise<DeviceLists | null> {
  try {
    return await list();
  } catch {
    return null;
  }
}
