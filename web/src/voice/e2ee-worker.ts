// The frame-encryption worker of a room. In the program's web engine, encoded media streams handed
// to a dedicated worker crash the page's renderer in about half the joins; there the worker script
// runs on the page's thread behind a small object that stands in for the `Worker`. Elsewhere it is
// a real worker.
import { startE2eeWorker } from 'virtual:qm-e2ee-worker';

type Handler = ((event: MessageEvent) => void) | null;

/** What the SDK uses of a worker: `postMessage`, `onmessage`, `onerror`, `terminate`. */
export class MainThreadWorker {
  onmessage: Handler = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private terminated = false;
  private readonly handle: (event: { data: unknown }) => void;

  constructor() {
    // Both directions stay asynchronous, as between threads, so neither side re-enters the other.
    this.handle = startE2eeWorker({ location: new URL(location.href) }, (data) => {
      setTimeout(() => {
        if (!this.terminated) this.onmessage?.(new MessageEvent('message', { data }));
      });
    });
  }

  postMessage(data: unknown): void {
    setTimeout(() => {
      if (!this.terminated) this.handle({ data });
    });
  }

  terminate(): void {
    this.terminated = true;
  }

  addEventListener(): void {}
  removeEventListener(): void {}
}

/** A new frame-encryption worker for one room. */
export async function e2eeWorker(onPageThread: boolean): Promise<Worker> {
  if (onPageThread) return new MainThreadWorker() as unknown as Worker;
  const { default: RealWorker } = await import('livekit-client/e2ee-worker?worker');
  return new RealWorker();
}
