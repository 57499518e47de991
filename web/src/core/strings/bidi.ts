// Names of other people (users, spaces, channels, roles, files) are shown inside our own texts.
// Their explicit direction controls (embeddings, overrides, isolates) are dropped, so a name reads
// in the order its characters were typed ("Ann", U+202E, "gnp.exe" reads "Anngnp.exe", never
// "Annexe.png"), and the name is isolated, so it cannot reorder what follows it either: in the page
// by `<bdi>` (the `Name` component), in composed texts by first strong isolate … pop isolate.
// Marks (U+200E, U+200F) stay: they only give a neutral character a direction.
const CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
export const FSI = '\u2068';
export const PDI = '\u2069';

/** Someone else's name without the characters that would reorder it or the text around it. */
export const plainName = (name: string): string => name.replace(CONTROLS, '');

/** Someone else's name for a composed text (notices, toasts, tray labels): plain and isolated. */
export const isolateName = (name: string): string => `${FSI}${plainName(name)}${PDI}`;
