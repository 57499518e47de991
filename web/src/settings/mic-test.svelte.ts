// The audio pane's microphone test: a pipeline of its own with the current settings, its level
// meter on and the own voice played on the chosen output at the output volume.
import type { Settings } from '../core/settings-check';
import type { MeterReport, MicOptions, MicPipeline } from '../voice/mic-pipeline';
import { micErrorKey } from '../voice/voice-rules';

type Audio = Settings['audio'];
type TestPipeline = Pick<MicPipeline, 'update' | 'setMeter' | 'setMonitor' | 'close' | 'onLevel'>;

/** The test hears what a call would send; push to talk counts as an open microphone here. */
export function testOptions(audio: Audio): MicOptions {
  const { inputDevice, echoCancellation, autoGainControl, noise, inputVolume, vadAuto, vadThreshold } = audio;
  return { inputDevice, echoCancellation, autoGainControl, noise, inputVolume, mode: audio.mode === 'ptt' ? 'open' : 'vad', vadAuto, vadThreshold };
}

export class MicTest {
  running = $state(false);
  starting = $state(false);
  report = $state<MeterReport | null>(null);
  private pipeline: TestPipeline | null = null;
  // A stop while the pipeline is still opening wins over the late pipeline.
  private run = 0;

  constructor(
    private readonly open: (options: MicOptions) => Promise<TestPipeline>,
    private readonly notice: (key: string) => void,
  ) {}

  async start(audio: Audio): Promise<void> {
    if (this.running || this.starting) return;
    this.starting = true;
    const run = ++this.run;
    try {
      const pipeline = await this.open(testOptions(audio));
      if (run !== this.run) {
        pipeline.close();
        return;
      }
      pipeline.onLevel = (report) => (this.report = report);
      pipeline.setMeter(true);
      pipeline.setMonitor(true, audio.outputDevice, audio.outputVolume);
      this.pipeline = pipeline;
      this.running = true;
    } catch (error) {
      if (run === this.run) this.notice(micErrorKey(error));
    } finally {
      if (run === this.run) this.starting = false;
    }
  }

  /** Follows changed settings while running; the playback moves to the chosen output. */
  async update(audio: Audio): Promise<void> {
    const pipeline = this.pipeline;
    if (!pipeline) return;
    pipeline.setMonitor(true, audio.outputDevice, audio.outputVolume);
    try {
      await pipeline.update(testOptions(audio));
    } catch (error) {
      if (pipeline === this.pipeline) this.notice(micErrorKey(error));
    }
  }

  stop(): void {
    this.run++;
    this.starting = false;
    this.running = false;
    this.report = null;
    this.pipeline?.close();
    this.pipeline = null;
  }
}
