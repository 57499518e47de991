import latin from '@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?url';
import latinExt from '@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2?url';

export const INTER_FAMILY = 'Inter Variable';

export const INTER_FACES = [
  {
    url: latin,
    unicodeRange:
      'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD',
  },
  {
    url: latinExt,
    unicodeRange:
      'U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF',
  },
] as const;

interface FontTarget {
  fonts?: { add(face: FontFace): unknown };
}

/**
 * Registers the two embedded Inter faces. The faces load by URL like a style sheet's, which the
 * shell's page scheme serves (it has no fetch()); a face the engine refuses leaves the fallbacks.
 */
export function registerFonts(target: FontTarget = document, Face: typeof FontFace | undefined = globalThis.FontFace): number {
  if (!target.fonts || typeof Face !== 'function') return 0;
  let added = 0;
  for (const { url, unicodeRange } of INTER_FACES) {
    try {
      const face = new Face(INTER_FAMILY, `url(${JSON.stringify(url)}) format('woff2')`, {
        weight: '100 900',
        style: 'normal',
        display: 'swap',
        unicodeRange,
      });
      target.fonts.add(face);
      added++;
    } catch {
      // an engine that rejects a descriptor keeps the fallback fonts
    }
  }
  return added;
}
