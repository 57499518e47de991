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

/**
 * One picker's options; `chosen` is the device id in the settings (empty for the default). Before
 * a media permission the engine lists devices without ids: they cannot be chosen and are left out,
 * as is a device listed twice, so that every option's value is its own.
 */
export function deviceOptions(devices: readonly ListedDevice[] | null, kind: 'input' | 'output', chosen: string): DeviceOption[] {
  const options: DeviceOption[] = [{ value: '', label: translate('audio.systemDefault') }];
  // Listing failed: the default alone, whatever was chosen.
  if (devices === null) return options;
  const unnamed = translate(kind === 'input' ? 'audio.mic' : 'audio.speaker');
  devices.forEach((device, i) => {
    if (device.deviceId === '' || options.some((o) => o.value === device.deviceId)) return;
    options.push({ value: device.deviceId, label: device.label || `${unnamed} ${i + 1}` });
  });
  if (chosen !== '' && !devices.some((device) => device.deviceId === chosen)) options.push({ value: chosen, label: translate('audio.missing') });
  return options;
}

/** Whether the engine hid the devices for want of a media permission. */
export const devicesHidden = (lists: DeviceLists | null): boolean => lists !== null && [...lists.inputs, ...lists.outputs].some((d) => d.deviceId === '');

/**
 * Asks once for the microphone so that the engine names its devices; the capture ends at once.
 * False when it was refused.
 */
export async function askForDevices(media: Pick<MediaDevices, 'getUserMedia'> | undefined): Promise<boolean> {
  try {
    const stream = await media!.getUserMedia({ audio: true, video: false });
    stream.getTracks().forEach((t) => t.stop());
    return true;
  } catch {
    return false;
  }
}

/** Both lists, or null when the browser cannot list its devices. */
export async function readDeviceLists(list: () => Promise<DeviceLists>): Promise<DeviceLists | null> {
  try {
    return await list();
  } catch {
    return null;
  }
}
