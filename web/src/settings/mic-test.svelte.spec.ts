import { describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import type { MicOptions } from '../voice/mic-pipeline';
import { MicTest, testOptions } from './mic-test.svelte';

function fakePipeline() {
  return { update: vi.fn(async () => {}), setMeter: vi.fn(), setMonitor: vi.fn(), close: vi.fn(), onLevel: (() => {}) as (r: { level: number; threshold: number; open: boolean }) => void };
}

const audio = () => ({ ...defaultSettings().audio, outputDevice: 'desk', outputVolume: 150 });

describe('microphone test', () => {
  it('opens push to talk as an open microphone and voice activity as it is', () => {
    expect(testOptions({ ...audio(), mode: 'ptt' }).mode).toBe('open');
    expect(testOptions({ ...audio(), mode: 'vad', vadAuto: false, vadThreshold: -30 })).toMatchObject({ mode: 'vad', vadAuto: false, vadThreshold: -30 });
  });

  it('meters and plays the own voice on the chosen output, and follows changes', async () => {
    const pipeline = fakePipeline();
    const open = vi.fn(async (_: MicOptions) => pipeline);
    const test = new MicTest(open, vi.fn());
    await test.start(audio());
    expect(test.running).toBe(true);
    expect(pipeline.setMeter).toHaveBeenCalledWith(true);
    expect(pipeline.setMonitor).toHaveBeenLastCalledWith(true, 'desk', 150);
    pipeline.onLevel({ level: -40, threshold: -56, open: true });
    expect(test.report).toEqual({ level: -40, threshold: -56, open: true });
    await test.update({ ...audio(), outputDevice: '', outputVolume: 0, noise: 'strong' });
    expect(pipeline.setMonitor).toHaveBeenLastCalledWith(true, '', 0);
    expect(pipeline.update).toHaveBeenLastCalledWith(expect.objectContaining({ noise: 'strong' }));
    test.stop();
    expect(pipeline.close).toHaveBeenCalledTimes(1);
    expect([test.running, test.report]).toEqual([false, null]);
  });

  it.each([
    ['NotAllowedError', 'voice.micDenied'],
    ['NotFoundError', 'voice.noMic'],
    ['AbortError', 'voice.micFailed'],
  ])('tells a start that fails with %s as %s', async (name, key) => {
    const notice = vi.fn();
    const test = new MicTest(() => Promise.reject(Object.assign(new Error(name), { name })), notice);
    await test.start(audio());
    expect(notice).toHaveBeenCalledWith(key);
    expect([test.running, test.starting]).toEqual([false, false]);
  });

  it('closes a pipeline that opens after the test was stopped', async () => {
    const pipeline = fakePipeline();
    let opened: (p: typeof pipeline) => void = () => {};
    const test = new MicTest(() => new Promise((resolve) => (opened = resolve)), vi.fn());
    const starting = test.start(audio());
    test.stop();
    opened(pipeline);
    await starting;
    expect(pipeline.close).toHaveBeenCalledTimes(1);
    expect(pipeline.setMonitor).not.toHaveBeenCalled();
    expect(test.running).toBe(false);
  });
});
