// What a picked capture is: a screen or a window, its name for the share dialog, and what the
// shell says about the window behind a capture label ("window:<handle>:…", "screen:<id>:…").

export type Surface = 'monitor' | 'window';

export interface ShareSource {
  track: MediaStreamTrack;
  surface: Surface;
  label: string;
  title: string | null;
  app: string | null;
}

export type SourceKind = 'window' | 'screen' | 'unknown';

/** The kind a capture label names. */
export function labelKind(label: string): SourceKind {
  if (label.startsWith('window:')) return 'window';
  if (label.startsWith('screen:')) return 'screen';
  return 'unknown';
}

/** The surface of a captured track, from its settings or else its label. */
export function surfaceOf(displaySurface: string | undefined, label: string): Surface {
  if (displaySurface) return displaySurface === 'monitor' ? 'monitor' : 'window';
  return labelKind(label) === 'window' ? 'window' : 'monitor';
}

export function trackSurface(track: MediaStreamTrack): Surface {
  const settings = track.getSettings() as MediaTrackSettings & { displaySurface?: string };
  return surfaceOf(settings.displaySurface, track.label);
}

export function sourceOf(track: MediaStreamTrack): ShareSource {
  return { track, surface: trackSurface(track), label: track.label, title: null, app: null };
}

/** Title and application from the shell's `capture_window_info` answer; null fields when empty. */
export function describeWindow(answer: unknown): { title: string | null; app: string | null } | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { title, processName } = answer as { title?: unknown; processName?: unknown };
  const trimmed = typeof title === 'string' ? title.trim() : '';
  const app = typeof processName === 'string' ? processName.replace(/\.exe$/i, '') : '';
  return { title: trimmed || null, app: app || null };
}

/**
 * The dialog's name for a source: the key "stream.screen" for a screen, else the window title,
 * the application, or the key "stream.window"; `app` is the small line under it, when it adds
 * something.
 */
export function sourceName(source: Pick<ShareSource, 'surface' | 'title' | 'app'>): { key: string | null; text: string | null; app: string | null } {
  if (source.surface === 'monitor') return { key: 'stream.screen', text: null, app: null };
  const text = source.title ?? source.app;
  const app = source.title && source.app && source.title.toLowerCase() !== source.app.toLowerCase() ? source.app : null;
  return text ? { key: null, text, app } : { key: 'stream.window', text: null, app: null };
}
