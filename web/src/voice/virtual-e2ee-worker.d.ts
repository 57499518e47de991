declare module 'virtual:qm-e2ee-worker' {
  /** Runs the frame-encryption worker script with the given globals; returns its message handler. */
  export function startE2eeWorker(self: { location: URL }, postMessage: (message: unknown) => void): (event: { data: unknown }) => void;
}
