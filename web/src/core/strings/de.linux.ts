import type { TextKey } from './en';

// The German words of the Linux desktop, for the same keys as the English Linux table.
export const deLinux: Partial<Record<TextKey, string>> = {
  'settings.autostart': 'Beim Anmelden starten',
  'voice.elevatedHint': 'Tastenkürzel wirken nicht, solange ein Wayland-Programm im Vordergrund ist.',
  'voice.micLost': 'Mikrofon getrennt – jetzt wird das Standardgerät des Systems verwendet.',
  'voice.outputLost': 'Audioausgabe getrennt – jetzt wird das Standardgerät des Systems verwendet.',
  'voice.micDenied': 'Quillmarch darf das Mikrofon nicht verwenden. Erlaube es in den Datenschutz-Einstellungen deines Desktops.',
  'audio.pttElevatedNote': 'Auf einem Wayland-Desktop wirkt die Taste nur, solange ein X11-Programm im Vordergrund ist.',
  'notifications.toastsHint': 'Neue Nachrichten als Desktop-Benachrichtigung anzeigen.',
  'about.windows': 'System',
};
