import type { TextKey } from './en';

// Where the reference text names Windows, the Linux build says it in the desktop's own words.
export const enLinux: Partial<Record<TextKey, string>> = {
  'settings.autostart': 'Start on login',
  'voice.elevatedHint': 'Shortcuts do not work while a Wayland program is in front.',
  'voice.micLost': 'Microphone disconnected – using the system default now.',
  'voice.outputLost': 'Audio output disconnected – using the system default now.',
  'voice.micDenied': 'Quillmarch may not use the microphone. Allow it in the privacy settings of your desktop.',
  'audio.pttElevatedNote': 'On a Wayland desktop the key works only while an X11 program is in front.',
  'notifications.toastsHint': 'Show new messages as desktop notifications.',
  'about.windows': 'System',
};
