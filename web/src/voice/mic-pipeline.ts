// The microphone as the one mono track the voice session publishes: capture with the browser's
// echo cancellation and gain control, noise suppression (the browser's or RNNoise), input volume,
// and the "qm-mic-gate" worklet for voice activation, push-to-talk and mute. Muting never stops the
// track: a closed gate sends silence. Follows device loss and the system default.
import gateUrl from './mic.worklet.ts?worker&url';
import type { GateMode, GateReport } from './mic-gate';
import { routeContext } from './output-route';
import { createRnnoiseNode } from './rnnoise';

export type NoiseMode = 'off' | 'standard' | 'strong';

export interface MicOptions {
  inputDevice: string;
  echoCancellation: boolean;
  autoGainControl: boolean;
  noise: NoiseMode;
  inputVolume: number;
  mode: GateMode;
  vadAuto: boolean;
  vadThreshold: number;
}

export interface MeterReport {
  level: number;
  threshold: number;
  open: boolean;
}

const SAMPLE_RATE = 48000;
// The microphone's graph plays nothing unless monitored: without an output device the engine runs
// it on a steady clock of its own, not in the sound server's bursts, which made the published
// audio arrive with tens of ms of jitter and every receiver buffer for it.
const SILENT_SINK = { sinkId: { type: 'none' } };
const VOLUME_TIME_CONSTANT_S = 0.02;
const PSEUDO_DEVICES = new Set(['default', 'communications']);

/** Capture devices and outputs for the device pickers, without the pseudo-devices. */
export async function listAudioDevices(): Promise<{ inputs: MediaDeviceInfo[]; outputs: MediaDeviceInfo[] }> {
  const devices = (await navigator.mediaDevices.enumerateDevices()).filter((d) => !PSEUDO_DEVICES.has(d.deviceId));
  return { inputs: devices.filter((d) => d.kind === 'audioinput'), outputs: devices.filter((d) => d.kind === 'audiooutput') };
}

const gateSettings = ({ mode, vadAuto, vadThreshold }: MicOptions) => ({ mode, auto: vadAuto, threshold: vadThreshold });

export class MicPipeline {
  onSpeaking: (speaking: boolean) => void = () => {};
  onLevel: (report: MeterReport) => void = () => {};
  /** The label of the capture device in use. */
  label = '';

  private lostHandler: (() => void) | null = null;
  // A loss while `create` still ran, before anyone could listen.
  private lostUnheard = false;
  // The device the settings chose; the options name '' instead while its fallback runs.
  private chosen: string;

  private source: MediaStreamAudioSourceNode | null = null;
  private stream: MediaStream | null = null;
  private rnnoise: AudioNode | null = null;
  private monitor: GainNode | null = null;
  private closed = false;

  private constructor(
    private options: MicOptions,
    private readonly context: AudioContext,
    private readonly gate: AudioWorkletNode,
    private readonly gain: GainNode,
    private readonly destination: MediaStreamAudioDestinationNode,
  ) {
    this.chosen = options.inputDevice;
    gate.port.onmessage = (event: MessageEvent<GateReport>) => {
      const report = event.data;
      if ('speaking' in report) this.onSpeaking(report.speaking);
      else this.onLevel(report);
    };
  }

  /** A ready pipeline; any failure closes what was built and is passed on. */
  static async create(options: MicOptions): Promise<MicPipeline> {
    const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive', ...SILENT_SINK } as AudioContextOptions);
    try {
      await context.audioWorklet.addModule(gateUrl);
      const processorOptions = gateSettings(options);
      const gate = new AudioWorkletNode(context, 'qm-mic-gate', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1], processorOptions });
      const gain = context.createGain();
      const destination = context.createMediaStreamDestination();
      destination.channelCount = 1;
      gain.connect(gate);
      gate.connect(destination);
      const pipeline = new MicPipeline({ ...options }, context, gate, gain, destination);
      pipeline.sendGate();
      gain.gain.value = options.inputVolume / 100;
      try {
        await pipeline.acquire();
      } catch (error) {
        pipeline.close();
        throw error;
      }
      return pipeline;
    } catch (error) {
      if (context.state !== 'closed') context.close().catch(() => {});
      throw error;
    }
  }

  get track(): MediaStreamTrack {
    return this.destination.stream.getAudioTracks()[0];
  }

  /** The pipeline's own context: the health monitor's probes listen on it. */
  get audioContext(): AudioContext {
    return this.context;
  }

  get usingDefault(): boolean {
    return this.options.inputDevice === '';
  }

  /** Told of every loss of the chosen device; a loss during `create` is told on assignment. */
  set onDeviceLost(handler: () => void) {
    this.lostHandler = handler;
    if (!this.lostUnheard) return;
    this.lostUnheard = false;
    handler();
  }

  /** The device the settings chose ('' for the system default). */
  get chosenDevice(): string {
    return this.chosen;
  }

  /** The chosen device went away and the system default stands in for it. */
  get fellBack(): boolean {
    return this.chosen !== '' && this.options.inputDevice === '';
  }

  /** Back to the chosen device after a fallback; still missing, it stays on the default quietly. */
  async returnToChosen(): Promise<void> {
    if (!this.fellBack || this.closed) return;
    this.options = { ...this.options, inputDevice: this.chosen };
    await this.acquire(false);
  }

  /** The chosen device is gone without its track ending (the sound server moved the capture). */
  async deviceGone(): Promise<void> {
    if (this.fellBack || this.chosen === '' || this.closed) return;
    this.options = { ...this.options, inputDevice: '' };
    this.lost();
    await this.acquire();
  }

  async update(changes: Partial<MicOptions>): Promise<void> {
    const before = this.options;
    const wasFallback = this.fellBack;
    this.options = { ...before, ...changes };
    const chosen = this.options.inputDevice;
    // The settings still name the device that is gone: stay on the fallback until it returns.
    if (wasFallback && chosen === this.chosen) this.options.inputDevice = '';
    this.chosen = chosen;
    this.gain.gain.setTargetAtTime(this.options.inputVolume / 100, this.context.currentTime, VOLUME_TIME_CONSTANT_S);
    this.sendGate();
    const capture = (['inputDevice', 'echoCancellation', 'autoGainControl', 'noise'] as const).some((k) => before[k] !== this.options[k]);
    if (!capture) return;
    if (this.options.noise !== 'strong') this.dropRnnoise();
    await this.acquire();
  }

  reacquire(): Promise<void> {
    return this.acquire();
  }

  setPtt(on: boolean): void {
    this.gate.port.postMessage({ ptt: on });
  }

  setMuted(on: boolean): void {
    this.gate.port.postMessage({ muted: on });
  }

  setMeter(on: boolean): void {
    this.gate.port.postMessage({ meter: on });
  }

  /** Plays the gate's output on `outputDevice` at `volume` percent (the settings' output volume). */
  setMonitor(on: boolean, outputDevice = '', volume = 100): void {
    try {
      if (on) {
        if (!this.monitor) {
          this.monitor = this.context.createGain();
          this.monitor.gain.value = volume / 100;
          this.gate.connect(this.monitor).connect(this.context.destination);
        }
        this.monitor.gain.setTargetAtTime(volume / 100, this.context.currentTime, VOLUME_TIME_CONSTANT_S);
        void routeContext(this.context, outputDevice);
      } else if (this.monitor) {
        this.gate.disconnect(this.monitor);
        this.monitor = null;
      }
    } catch {
      // An output that was never connected, or a device the engine refuses: nothing to do.
    }
  }

  close(): void {
    this.closed = true;
    this.stream?.getTracks().forEach((t) => t.stop());
    this.stream = null;
    this.dropRnnoise();
    this.context.close().catch(() => {});
  }

  private sendGate(): void {
    this.gate.port.postMessage(gateSettings(this.options));
  }

  private dropRnnoise(): void {
    if (!this.rnnoise) return;
    this.rnnoise.disconnect();
    (this.rnnoise as AudioNode & { destroy?: () => void }).destroy?.();
    this.rnnoise = null;
  }

  private constraints(withDevice: boolean): MediaStreamConstraints {
    const { inputDevice, echoCancellation, autoGainControl, noise } = this.options;
    const audio: MediaTrackConstraints = { channelCount: 1, sampleRate: SAMPLE_RATE, echoCancellation, autoGainControl, noiseSuppression: noise === 'standard' };
    if (withDevice && inputDevice !== '') audio.deviceId = { exact: inputDevice };
    return { audio, video: false };
  }

  private lost(): void {
    if (this.lostHandler) this.lostHandler();
    else this.lostUnheard = true;
  }

  private async open(reportLoss: boolean): Promise<MediaStream> {
    try {
      return await navigator.mediaDevices.getUserMedia(this.constraints(true));
    } catch (error) {
      if (this.options.inputDevice === '' || (error as { name?: string })?.name !== 'OverconstrainedError') throw error;
      this.options = { ...this.options, inputDevice: '' };
      const stream = await navigator.mediaDevices.getUserMedia(this.constraints(false));
      if (reportLoss) this.lost();
      return stream;
    }
  }

  private async acquire(reportLoss = true): Promise<void> {
    const stream = await this.open(reportLoss);
    if (this.closed) {
      stream.getTracks().forEach((t) => t.stop());
      return;
    }
    this.source?.disconnect();
    this.rnnoise?.disconnect();
    const old = this.stream;
    const [track] = stream.getAudioTracks();
    this.label = track?.label ?? '';
    track?.addEventListener('ended', () => {
      if (this.closed || this.stream !== stream) return;
      this.options = { ...this.options, inputDevice: '' };
      this.lost();
      this.acquire().catch(() => {});
    });
    this.stream = stream;
    this.source = this.context.createMediaStreamSource(stream);
    await this.connectSource(this.source);
    old?.getTracks().forEach((t) => t.stop());
    if (this.context.state === 'suspended') await this.context.resume().catch(() => {});
  }

  private async connectSource(source: MediaStreamAudioSourceNode): Promise<void> {
    if (this.options.noise === 'strong') {
      try {
        this.rnnoise ??= await createRnnoiseNode(this.context);
        source.connect(this.rnnoise);
        this.rnnoise.connect(this.gain);
        return;
      } catch {
        // Without RNNoise the microphone still works, with the browser's own processing off.
        this.rnnoise = null;
      }
    }
    source.connect(this.gain);
  }
}
