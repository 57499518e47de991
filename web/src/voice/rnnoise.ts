// The RNNoise noise suppressor, loaded on first use: its library module, its worklet processor
// module and the two WebAssembly builds (plain and SIMD) are separate assets of the page; the
// binary is fetched once per page and shared by every pipeline.
import processorUrl from '@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?url';
import plainUrl from '@sapphi-red/web-noise-suppressor/rnnoise.wasm?url';
import simdUrl from '@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url';

let binary: Promise<ArrayBuffer> | null = null;

/** A noise-suppression node of `context`, mono, around the shared binary. */
export async function createRnnoiseNode(context: AudioContext): Promise<AudioNode> {
  const library = await import('@sapphi-red/web-noise-suppressor');
  binary ??= library.loadRnnoise({ url: plainUrl, simdUrl }).catch((error) => {
    binary = null; // a failed fetch may be tried again by the next pipeline
    throw error;
  });
  const wasmBinary = await binary;
  await context.audioWorklet.addModule(processorUrl);
  return new library.RnnoiseWorkletNode(context, { maxChannels: 1, wasmBinary });
}
