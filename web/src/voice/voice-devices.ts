// Device changes while in a voice channel: a chosen output that disappeared falls back to the
// system default (with a notice), and a microphone that follows the system default moves along
// when the default device changes.
import { DEVICE_NOTICE_MS } from './voice-rules';
import type { VoiceSession } from './voice-session.svelte';

export class DeviceWatch {
  private watching = false;
  private readonly onChange = () => void this.changed();

  constructor(private readonly session: VoiceSession) {}

  start(): void {
    if (this.watching || typeof navigator === 'undefined' || !navigator.mediaDevices) return;
    this.watching = true;
    navigator.mediaDevices.addEventListener('devicechange', this.onChange);
  }

  stop(): void {
    if (!this.watching) return;
    this.watching = false;
    navigator.mediaDevices.removeEventListener('devicechange', this.onChange);
  }

  private async changed(): Promise<void> {
    const { session } = this;
    const devices = await navigator.mediaDevices.enumerateDevices().catch(() => []);
    const output = session.deps.settings().audio.outputDevice;
    if (output !== '' && session.room && !devices.some((d) => d.kind === 'audiooutput' && d.deviceId === output)) {
      session.room.switchActiveDevice('audiooutput', 'default').catch(() => {});
      session.deps.notice('voice.outputLost', undefined, DEVICE_NOTICE_MS);
    }
    const mic = session.mic;
    const fallback = devices.find((d) => d.kind === 'audioinput' && d.deviceId === 'default');
    if (mic?.usingDefault && fallback && mic.label !== '' && !fallback.label.includes(mic.label)) mic.reacquire().catch(() => {});
  }
}
