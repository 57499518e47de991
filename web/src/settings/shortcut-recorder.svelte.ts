// Recording one global shortcut through the native input hook, and the key names it shows. The
// hook is the one the voice session runs: recording replaces it, and every end hands it back.
import { listen, NativeBridge, type InputEvent } from '../core/bridge';
import { currentPlatform } from '../core/platform.svelte';
import { inShell } from '../core/shell';
import { translate } from '../core/strings/i18n.svelte';
import { showNotice } from '../layout/notices.svelte';
import { voice } from '../voice/voice-service';
import { ownKeyName } from './key-labels';

export interface RecorderNative {
  /** Inside the shell: only there does anything record. */
  available: boolean;
  keyName(code: number): Promise<string | null>;
  record(): Promise<unknown>;
  stop(): Promise<unknown>;
  listen(handler: (event: InputEvent) => void): Promise<() => void>;
  /** Starts the voice session's hook again with the bindings in the settings. */
  restartInput(): Promise<unknown>;
  notice(key: 'voice.hookFailed'): void;
}

export const shellRecorder: RecorderNative = {
  available: inShell,
  keyName: (code) => NativeBridge.keyName(code),
  record: () => voice.recordInput(),
  stop: () => NativeBridge.inputStop(),
  listen: (handler) => listen<InputEvent>('input', handler),
  restartInput: () => voice.restartInput(),
  notice: (key) => void showNotice(translate(key), 'error'),
};

const MAX_KEYS = 4;
// The key code of Escape: pressed while recording it cancels, it is never a binding.
export const ESCAPE_CODE = 27;

/** The keys of a "recorded" event: 1 to 4 key codes, or null for anything else. */
export function recordedKeys(value: unknown): number[] | null {
  if (!Array.isArray(value) || value.length < 1 || value.length > MAX_KEYS) return null;
  if (!value.every((code) => Number.isInteger(code) && code > 0)) return null;
  return [...value].sort((a, b) => a - b);
}

/**
 * Key names, each asked of the native side once; "…" while asking, "#" and the code without one. On
 * Linux the keys without a character take the page's names, in the user's language.
 */
export class KeyNames {
  private readonly names: Record<number, string> = $state({});
  private readonly asked = new Set<number>();

  constructor(private readonly native: Pick<RecorderNative, 'available' | 'keyName'>) {}

  name(code: number): string {
    if (!this.native.available) return `#${code}`;
    const own = currentPlatform() === 'linux' ? ownKeyName(code) : null;
    if (own !== null) return own;
    if (!this.asked.has(code)) {
      this.asked.add(code);
      this.native.keyName(code).then(
        (name) => (this.names[code] = name ?? `#${code}`),
        () => (this.names[code] = `#${code}`),
      );
    }
    return this.names[code] ?? '…';
  }

  binding(keys: readonly number[]): string {
    return keys.length === 0 ? translate('keys.none') : keys.map((code) => this.name(code)).join(' + ');
  }
}

const namesByNative = new WeakMap<RecorderNative, KeyNames>();

export function keyNamesOf(native: RecorderNative): KeyNames {
  let names = namesByNative.get(native);
  if (!names) namesByNative.set(native, (names = new KeyNames(native)));
  return names;
}

export class ShortcutRecording {
  recording = $state(false);
  /**
   * The native hook reported Escape before the page saw the key: the page's own Escape is still on
   * its way, and belongs to this recording, not to the page around it.
   */
  escapeAhead = false;
  private unlisten: (() => void) | null = null;
  // Each start counts up; answers of an earlier run find a newer number and are dropped.
  private run = 0;

  constructor(
    private readonly native: RecorderNative,
    private readonly changed: (keys: number[]) => void,
  ) {}

  async start(): Promise<void> {
    if (!this.native.available || this.recording) return;
    this.recording = true;
    const run = ++this.run;
    try {
      const unlisten = await this.native.listen((event) => this.heard(event, run));
      if (run !== this.run) {
        unlisten();
        return;
      }
      this.unlisten = unlisten;
      await this.native.record();
    } catch {
      if (run !== this.run) return;
      this.native.notice('voice.hookFailed');
      await this.end(null);
    }
  }

  /** Ends a recording: with keys as the new binding, with null without a change. */
  async end(keys: number[] | null): Promise<void> {
    if (!this.recording) return;
    this.recording = false;
    this.run++;
    this.unlisten?.();
    this.unlisten = null;
    await this.native.stop().catch(() => {});
    // The new binding is in the settings before the hook starts again from them.
    if (keys) this.changed(keys);
    await this.native.restartInput().catch(() => {});
  }

  /** The binding emptied; the hook drops it. */
  async clear(): Promise<void> {
    if (this.recording) return;
    this.changed([]);
    await this.native.restartInput().catch(() => {});
  }

  /** The page's Escape came, or another key or a click did: a reported Escape is used up. */
  takeEscapeAhead(): boolean {
    const ahead = this.escapeAhead;
    this.escapeAhead = false;
    return ahead;
  }

  private heard(event: InputEvent, run: number): void {
    if (run !== this.run || event.kind !== 'recorded') return;
    const keys = recordedKeys(event.keys);
    if (!keys) return;
    if (keys.includes(ESCAPE_CODE)) {
      // Only a focused page gets the key press after the hook's report.
      this.escapeAhead = typeof document !== 'undefined' && document.hasFocus();
      void this.end(null);
      return;
    }
    void this.end(keys);
  }
}
