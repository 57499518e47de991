// The desktop the page runs on, for the few texts and settings that differ between them, judged by the
// engine's user agent, which names the system inside the shell as in a plain browser.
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

/** Sets the desktop (tests stand in for the other one); anything but a known name keeps the current one. */
export function applyPlatform(value: unknown): Platform {
  if (value === 'windows' || value === 'linux') state.platform = value;
  return state.platform;
}

/** True where the desktop puts a material behind a transparent window (Mica on Windows 11). */
export function desktopDrawsMaterial(platform: Platform = state.platform): boolean {
  return platform === 'windows';
}
