// The desktop the page runs on, for the few texts and settings that differ between them. The native
// side says it in `app_info`; a plain browser (or a shell that does not say) is judged by its user agent.
export type Platform = 'windows' | 'linux';

export function platformFromUserAgent(userAgent: string): Platform {
  return /Windows/.test(userAgent) ? 'windows' : 'linux';
}

const state = $state<{ platform: Platform }>({
  platform: platformFromUserAgent(typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '')),
});

export function currentPlatform(): Platform {
  return state.platform;
}

/** Takes the native side's word; anything but a known name keeps the current guess. */
export function applyPlatform(value: unknown): Platform {
  if (value === 'windows' || value === 'linux') state.platform = value;
  return state.platform;
}

/** True where the desktop puts a material behind a transparent window (Mica on Windows 11). */
export function desktopDrawsMaterial(platform: Platform = state.platform): boolean {
  return platform === 'windows';
}

/** Inside the shell, asks the native side once; a failed or silent answer keeps the guess. */
export async function learnPlatform(appInfo: () => Promise<{ platform?: unknown }>): Promise<Platform> {
  try {
    return applyPlatform((await appInfo()).platform);
  } catch {
    return state.platform;
  }
}
