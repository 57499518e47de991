import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settings } from '../../core/settings.svelte';
import { defaultSettings } from '../../core/settings-check';
import AudioPane from './AudioPane.svelte';

const hoisted = vi.hoisted(() => ({
  applyAudioPrefs: vi.fn(async () => {}),
  pipeline: { update: vi.fn(async () => {}), setMeter: vi.fn(), setMonitor: vi.fn(), close: vi.fn(), onLevel: (_: unknown) => {} },
  create: vi.fn(),
}));
vi.mock('../../voice/voice-service', () => ({ voice: { applyAudioPrefs: hoisted.applyAudioPrefs, restartInput: vi.fn(async () => {}) } }));
vi.mock('../../voice/mic-pipeline', async (original) => ({
  ...(await original<typeof import('../../voice/mic-pipeline')>()),
  MicPipeline: { create: hoisted.create },
}));

// The browser's device list, which the test changes and then announces.
class Devices extends EventTarget {
  list: { deviceId: string; kind: string; label: string }[] = [];
  enumerateDevices = async () => this.list;
}
let devices: Devices;

beforeEach(() => {
  Object.assign(settings, defaultSettings());
  devices = new Devices();
  vi.stubGlobal('navigator', { mediaDevices: devices, languages: ['en'], language: 'en' });
  hoisted.create.mockReset().mockResolvedValue(hoisted.pipeline);
  vi.clearAllMocks();
});
afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  flushSync();
};
const optionsOf = (label: string) => [...screen.getByRole('combobox', { name: label }).querySelectorAll('option')].map((o) => o.textContent);

describe('audio pane', () => {
  it('lists the devices again when they change, keeping a chosen one that is gone', async () => {
    settings.audio.outputDevice = 'desk';
    devices.list = [
      { deviceId: 'default', kind: 'audioinput', label: 'Default' },
      { deviceId: 'm1', kind: 'audioinput', label: '' },
      { deviceId: 'desk', kind: 'audiooutput', label: 'Desk speakers' },
    ];
    render(AudioPane);
    await settle();
    expect(optionsOf('Input device')).toEqual(['System default', 'Microphone 1']);
    expect(optionsOf('Output device')).toEqual(['System default', 'Desk speakers']);
    devices.list = [{ deviceId: 'm1', kind: 'audioinput', label: 'USB mic' }];
    devices.dispatchEvent(new Event('devicechange'));
    await settle();
    expect(optionsOf('Input device')).toEqual(['System default', 'USB mic']);
    expect(optionsOf('Output device')).toEqual(['System default', 'Device not connected']);
  });

  it('applies a change to the running test and to a live call, and ends the test with the pane', async () => {
    const view = render(AudioPane);
    await fireEvent.click(screen.getByRole('button', { name: 'Start test' }));
    await settle();
    expect(hoisted.pipeline.setMonitor).toHaveBeenLastCalledWith(true, '', 100);
    const volume = screen.getByRole('slider', { name: 'Output volume' });
    await fireEvent.input(volume, { target: { value: '35' } });
    await settle();
    expect(settings.audio.outputVolume).toBe(35);
    expect(hoisted.pipeline.setMonitor).toHaveBeenLastCalledWith(true, '', 35);
    expect(hoisted.applyAudioPrefs).toHaveBeenCalledTimes(1);
    await fireEvent.dblClick(volume);
    expect(settings.audio.outputVolume).toBe(100);
    await settle();
    expect(volume.parentElement!.textContent).toContain('100 %');
    expect(hoisted.pipeline.setMonitor).toHaveBeenLastCalledWith(true, '', 100);
    view.unmount();
    expect(hoisted.pipeline.close).toHaveBeenCalledTimes(1);
  });
});
