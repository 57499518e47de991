// The "qm-stream-audio" processor: a thin wrapper that keeps the stream-audio ring on the audio
// rendering thread. Frame buffers arrive, transferred, through its message port; reports go back.
import { StreamRing } from './stream-ring';

class QmStreamAudio extends AudioWorkletProcessor {
  private readonly ring = new StreamRing(sampleRate, (report) => this.port.postMessage(report));

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data instanceof ArrayBuffer) this.ring.push(event.data);
    };
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const output = outputs[0];
    if (output && output.length >= 2) this.ring.render(output[0], output[1]);
    return true;
  }
}

registerProcessor('qm-stream-audio', QmStreamAudio);
