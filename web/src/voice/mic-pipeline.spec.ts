import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeMicContext, FakeStream, FakeTrack, FakeWorkletNode, Node, fakeMediaDevices } from './fixtures/fake-mic';
import { type MicOptions, MicPipeline, listAudioDevices } from './mic-pipeline';

const rnnoise = vi.hoisted(() => ({ fail: false, created: 0 }));
vi.mock('./rnnoise', async () => {
  const { Node } = await import('./fixtures/fake-mic');
  return {
    createRnnoiseNode: async () => {
      if (rnnoise.fail) throw new Error('no wasm');
      rnnoise.created++;
      return Object.assign(new Node(), { destroyed: false, destroy() { this.destroyed = true; } });
    },
  };
});

const OPTIONS: MicOptions = { inputDevice: '', echoCancellation: true, autoGainControl: true, noise: 'standard', inputVolume: 100, mode: 'vad', vadAuto: true, vadThreshold: -50 };

let devices: ReturnType<typeof fakeMediaDevices>;
beforeEach(() => {
  FakeMicContext.created = [];
  rnnoise.fail = false;
  rnnoise.created = 0;
  devices = fakeMediaDevices();
  vi.stubGlobal('AudioContext', FakeMicContext);
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  vi.stubGlobal('navigator', { mediaDevices: devices });
});
afterEach(() => vi.unstubAllGlobals());

const ctx = () => FakeMicContext.created[0];
const source = () => ctx().sources.at(-1)!;
const gate = () => FakeWorkletNode.last!;
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('MicPipeline', () => {
  it('builds capture → gain → gate → one-channel destination and publishes the destination track', async () => {
    const mic = await MicPipeline.create({ ...OPTIONS, inputVolume: 150, mode: 'ptt' });
    expect(ctx().options).toEqual({ sampleRate: 48000, latencyHint: 'interactive', sinkId: { type: 'none' } });
    expect(gate().name).toBe('qm-mic-gate');
    expect(gate().options).toEqual({ numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1], processorOptions: { mode: 'ptt', auto: true, threshold: -50 } });
    expect(source().outputs).toEqual([ctx().gainNode]);
    expect(ctx().gainNode.outputs).toEqual([gate()]);
    expect(gate().outputs).toEqual([ctx().output]);
    expect(ctx().output.channelCount).toBe(1);
    expect(ctx().gainNode.gain.value).toBe(1.5);
    expect(gate().messages).toEqual([{ mode: 'ptt', auto: true, threshold: -50 }]);
    expect(devices.requests[0]).toEqual({ audio: { channelCount: 1, sampleRate: 48000, echoCancellation: true, autoGainControl: true, noiseSuppression: true }, video: false });
    expect(mic.track.label).toBe('published');
    expect([mic.label, mic.usingDefault, ctx().state]).toEqual(['mic 1', true, 'running']);
  });

  it('passes a capture failure on and closes what it built', async () => {
    devices.answers.push('NotAllowedError');
    await expect(MicPipeline.create(OPTIONS)).rejects.toMatchObject({ name: 'NotAllowedError' });
    expect(ctx().state).toBe('closed');
  });

  it('falls back to the system default when the chosen device is gone, and reports the loss', async () => {
    devices.answers.push('OverconstrainedError');
    const lost = vi.fn();
    const mic = await MicPipeline.create({ ...OPTIONS, inputDevice: 'usb-mic' });
    expect((devices.requests[0].audio as MediaTrackConstraints).deviceId).toEqual({ exact: 'usb-mic' });
    expect((devices.requests[1].audio as MediaTrackConstraints).deviceId).toBeUndefined();
    // The loss during create happened before the caller could listen: it is told when it does.
    mic.onDeviceLost = lost;
    expect(lost).toHaveBeenCalledTimes(1);
    mic.onDeviceLost = lost;
    expect(lost).toHaveBeenCalledTimes(1);
    const track = source().stream.tracks[0];
    const published = mic.track;
    track.unplug();
    await settle();
    expect(lost).toHaveBeenCalledTimes(2);
    expect(mic.usingDefault).toBe(true);
    expect(devices.requests).toHaveLength(3);
    expect(track.stopped).toBe(true);
    expect(mic.track).toBe(published);
  });

  it('returns to the chosen device when it is back, and stays on the fallback for other changes', async () => {
    const mic = await MicPipeline.create({ ...OPTIONS, inputDevice: 'usb-mic' });
    const lost = vi.fn();
    mic.onDeviceLost = lost;
    expect([mic.chosenDevice, mic.fellBack]).toEqual(['usb-mic', false]);
    source().stream.tracks[0].unplug();
    await settle();
    expect([lost.mock.calls.length, mic.fellBack, devices.requests.length]).toEqual([1, true, 2]);
    // The settings still name the chosen device: a volume change neither re-acquires nor warns again.
    await mic.update({ ...OPTIONS, inputDevice: 'usb-mic', inputVolume: 80 });
    expect([lost.mock.calls.length, devices.requests.length]).toEqual([1, 2]);
    // Not back yet: the attempt falls back quietly.
    devices.answers.push('OverconstrainedError');
    await mic.returnToChosen();
    expect([lost.mock.calls.length, mic.fellBack, devices.requests.length]).toEqual([1, true, 4]);
    await mic.returnToChosen();
    expect((devices.requests[4].audio as MediaTrackConstraints).deviceId).toEqual({ exact: 'usb-mic' });
    expect([mic.fellBack, mic.usingDefault, mic.label]).toEqual([false, false, 'mic 4']);
  });

  it('re-acquires for capture changes only, and drops RNNoise when leaving the strong mode', async () => {
    const mic = await MicPipeline.create({ ...OPTIONS, noise: 'strong' });
    expect(rnnoise.created).toBe(1);
    const denoiser = source().outputs[0] as Node & { destroyed: boolean };
    expect(denoiser.outputs).toEqual([ctx().gainNode]);
    expect((devices.requests[0].audio as MediaTrackConstraints).noiseSuppression).toBe(false);

    await mic.update({ inputVolume: 50 });
    expect(devices.requests).toHaveLength(1);
    expect(ctx().gainNode.gain.targets).toEqual([0.5]);

    await mic.update({ noise: 'standard' });
    expect(devices.requests).toHaveLength(2);
    expect((devices.requests[1].audio as MediaTrackConstraints).noiseSuppression).toBe(true);
    expect(denoiser.destroyed).toBe(true);
    expect(source().outputs).toEqual([ctx().gainNode]);
    expect(ctx().sources[0].stream.tracks[0].stopped).toBe(true);
  });

  it('goes on without RNNoise when it cannot load', async () => {
    rnnoise.fail = true;
    await MicPipeline.create({ ...OPTIONS, noise: 'strong' });
    expect(source().outputs).toEqual([ctx().gainNode]);
  });

  it('forwards the gate reports and flags, and a closed pipeline drops late devices', async () => {
    const mic = await MicPipeline.create(OPTIONS);
    const speaking = vi.fn();
    const levels = vi.fn();
    mic.onSpeaking = speaking;
    mic.onLevel = levels;
    gate().port.onmessage!({ data: { speaking: true } });
    gate().port.onmessage!({ data: { level: -40, threshold: -56, open: true } });
    expect(speaking).toHaveBeenCalledWith(true);
    expect(levels).toHaveBeenCalledWith({ level: -40, threshold: -56, open: true });
    mic.setPtt(true);
    mic.setMuted(true);
    mic.setMeter(false);
    expect(gate().messages.slice(1)).toEqual([{ ptt: true }, { muted: true }, { meter: false }]);
    mic.setMonitor(true, '', 50);
    const monitor = ctx().gains[1];
    expect(gate().outputs).toContain(monitor);
    expect(monitor.outputs).toEqual([ctx().destination]);
    expect(monitor.gain.value).toBe(0.5);
    mic.setMonitor(true, '', 150);
    expect(ctx().gains).toHaveLength(2);
    expect(monitor.gain.targets.at(-1)).toBe(1.5);
    mic.setMonitor(false);
    expect(gate().outputs).not.toContain(monitor);

    const late = new FakeStream([new FakeTrack('late')]);
    devices.answers.push(late);
    const pending = mic.reacquire();
    mic.close();
    await pending;
    expect(late.tracks[0].stopped).toBe(true);
    expect(ctx().state).toBe('closed');
  });
});

describe('listAudioDevices', () => {
  it('lists inputs and outputs without the pseudo-devices', async () => {
    devices.devices = [
      { deviceId: 'default', kind: 'audioinput', label: 'Default' },
      { deviceId: 'communications', kind: 'audiooutput', label: 'Communications' },
      { deviceId: 'a', kind: 'audioinput', label: 'Mic' },
      { deviceId: 'b', kind: 'audiooutput', label: 'Speakers' },
      { deviceId: 'c', kind: 'videoinput', label: 'Camera' },
    ];
    const { inputs, outputs } = await listAudioDevices();
    expect([inputs.map((d) => d.deviceId), outputs.map((d) => d.deviceId)]).toEqual([['a'], ['b']]);
  });
});
