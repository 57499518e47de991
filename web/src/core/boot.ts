// Minimal boot helpers until the native bridge module lands.
interface QmShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    qmShell?: QmShell;
  }
}

export function inShell(): boolean {
  return typeof window !== 'undefined' && window.qmShell !== undefined;
}

export async function appInfo(): Promise<{ version: string }> {
  return (await window.qmShell!.invoke('app_info', {})) as { version: string };
}
