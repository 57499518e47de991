// The "qm-mic-gate" processor: a thin wrapper that runs the gate on the audio rendering thread and
// talks to the page only through its message port.
import { MicGate } from './mic-gate';

class QmMicGate extends AudioWorkletProcessor {
  private readonly gate = new MicGate(sampleRate, (message) => this.port.postMessage(message));

  // The settings given at creation hold from the first block on; later ones come as messages.
  constructor(options?: { processorOptions?: unknown }) {
    super();
    this.gate.apply(options?.processorOptions);
    this.port.onmessage = (event: MessageEvent) => this.gate.apply(event.data);
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    this.gate.process(inputs[0]?.[0], outputs[0]?.[0]);
    return true;
  }
}

registerProcessor('qm-mic-gate', QmMicGate);
