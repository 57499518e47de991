// The global push-to-talk, mute and deafen shortcuts of the native input hook: on only while in a
// voice channel, and only inside the desktop shell.
import { hookConfig } from './voice-rules';
import type { VoiceSession } from './voice-session.svelte';

interface InputEvent {
  kind: string;
  [key: string]: unknown;
}

export class VoiceInput {
  private unlisten: (() => void) | null = null;
  private listening: Promise<void> | null = null;
  // A shortcut recording holds the one hook; starts and stops leave it alone until it ends.
  private recording = false;

  constructor(private readonly session: VoiceSession) {}

  async start(): Promise<void> {
    const { deps } = this.session;
    if (!deps.inShell) return;
    this.listening ??= deps.native.listenInput((event) => this.handle(event)).then((stop) => {
      this.unlisten = stop;
    });
    await this.listening.catch(() => {});
    if (this.recording) return;
    const config = hookConfig(deps.settings().audio);
    if (!config) {
      await deps.native.inputStop().catch(() => {});
      return;
    }
    try {
      await deps.native.inputStart(config);
    } catch {
      deps.notice('voice.hookFailed');
    }
  }

  async stop(): Promise<void> {
    const { deps } = this.session;
    if (!deps.inShell) return;
    if (!this.recording) await deps.native.inputStop().catch(() => {});
    const listening = this.listening;
    this.listening = null;
    await listening?.catch(() => {});
    this.unlisten?.();
    this.unlisten = null;
    this.session.elevatedForeground = false;
  }

  async record(): Promise<void> {
    this.recording = true;
    await this.session.deps.native.inputRecord();
  }

  /** The recording ended; the hook is the session's again. */
  recorded(): void {
    this.recording = false;
  }

  private handle(event: InputEvent): void {
    const session = this.session;
    if (event.kind === 'ptt') {
      session.pttActive = event.active === true;
      session.mic?.setPtt(session.pttActive);
    } else if (event.kind === 'toggle') {
      if (event.action === 'toggleMute') session.toggleMute();
      else if (event.action === 'toggleDeafen') session.toggleDeafen();
    } else if (event.kind === 'elevatedForeground') {
      session.elevatedForeground = event.elevated === true;
    }
  }
}
