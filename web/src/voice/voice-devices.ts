// Device changes while in a voice channel: a chosen output that disappeared falls back to the
// system default (with a notice) and is taken again when it comes back; a chosen microphone that disappeared falls back too, and is
// taken again when it comes back; a microphone that follows the system default moves along when
// the default device changes.
import { DEVICE_NOTICE_MS } from './voice-rules';
import type { VoiceSession } from './voice-session.svelte';

type Listed = Pick<MediaDeviceInfo, 'deviceId' | 'kind' | 'label'>;

export interface WatchedMic {
  label: string;
  usingDefault: boolean;
  chosenDevice: string;
  fellBack: boolean;
  reacquire(): Promise<void>;
  returnToChosen(): Promise<void>;
  deviceGone(): Promise<void>;
}

/** What the microphone does about the devices listed now. */
export function micMove(mic: WatchedMic, devices: readonly Listed[]): 'return' | 'gone' | 'follow' | null {
  const inputs = devices.filter((d) => d.kind === 'audioinput');
  // Without a media permission the engine lists nameless devices: nothing to judge by.
  if (!inputs.some((d) => d.deviceId !== '')) return null;
  const present = mic.chosenDevice !== '' && inputs.some((d) => d.deviceId === mic.chosenDevice);
  if (mic.fellBack && present) return 'return';
  if (mic.chosenDevice !== '' && !mic.fellBack && !present) return 'gone';
  const fallback = inputs.find((d) => d.deviceId === 'default');
  if (mic.usingDefault && fallback && mic.label !== '' && !fallback.label.includes(mic.label)) return 'follow';
  return null;
}

export class DeviceWatch {
  private watching = false;
  // The chosen output that went away; the call plays on the default until it is back.
  private lostOutput: string | null = null;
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
    const present = devices.some((d) => d.kind === 'audiooutput' && d.deviceId === output);
    if (output !== '' && session.room && !present && this.lostOutput !== output) {
      this.lostOutput = output;
      void session.routeOutput('');
      session.deps.notice('voice.outputLost', undefined, DEVICE_NOTICE_MS);
    } else if (output !== '' && session.room && present && this.lostOutput === output) {
      this.lostOutput = null;
      void session.routeOutput(output);
    }
    const mic = session.mic;
    if (!mic) return;
    const move = micMove(mic, devices);
    if (move === 'return') mic.returnToChosen().catch(() => {});
    else if (move === 'gone') mic.deviceGone().catch(() => {});
    else if (move === 'follow') mic.reacquire().catch(() => {});
  }
}
