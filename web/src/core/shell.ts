// The window shell's injected page interface. Only the native bridge modules touch it.
export interface ByteChannel {
  readonly __byteChannel?: true;
  /** Tells the shell that nothing more is wanted on it. */
  close?(): void;
}

export interface QmShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** Bytes arrive as a fresh array over a buffer of their own. */
  channel(onBytes: (bytes: ArrayBuffer | Uint8Array) => void): ByteChannel;
}

export function findShell(): QmShell | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as { qmShell?: QmShell }).qmShell;
}

/** True exactly when the page runs inside the native shell; fixed when the page's first module loads. */
export const inShell: boolean = findShell() !== undefined;

export function shell(): QmShell {
  const found = findShell();
  if (!found) throw new Error('not in the shell');
  return found;
}
