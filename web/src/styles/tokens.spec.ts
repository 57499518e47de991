// The shell's engine predates color-mix(), so the accent mixes are written out in tokens.css; this
// checks every written value against the mix it stands for.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';


// Vitest runs from web/ and hands style sheets to the DOM, not as text.
const css = readFileSync('src/styles/tokens.css', 'utf8');

const ACCENTS: Record<string, { dark: string; light: string }> = {
  blue: { dark: '#0a84ff', light: '#007aff' },
  purple: { dark: '#bf5af2', light: '#bf5af2' },
  pink: { dark: '#ff375f', light: '#ff375f' },
  orange: { dark: '#ff9f0a', light: '#ff9f0a' },
  green: { dark: '#30d158', light: '#30d158' },
  graphite: { dark: '#8e8e93', light: '#8e8e93' },
};

const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const mix = (hex: string, other: number, share: number) =>
  '#' + rgb(hex).map((v) => Math.round(v * share + other * (1 - share)).toString(16).padStart(2, '0')).join('');

function block(selector: string): Record<string, string> {
  const at = css.indexOf(`${selector} {`);
  expect(at, selector).toBeGreaterThanOrEqual(0);
  const body = css.slice(css.indexOf('{', at) + 1, css.indexOf('}', at));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

function tokens(accent: string, theme: 'dark' | 'light'): Record<string, string> {
  const themeBlock = block(theme === 'dark' ? ":root[data-theme='dark']" : ":root[data-theme='light']");
  if (accent === 'blue') return themeBlock;
  const accentBlock = block(`:root[data-accent='${accent}']`);
  const lightBlock = theme === 'light' ? block(`:root[data-theme='light'][data-accent='${accent}']`) : {};
  return { ...themeBlock, ...accentBlock, ...lightBlock };
}

describe('accent tokens', () => {
  it.each(Object.keys(ACCENTS).flatMap((a) => [[a, 'dark'], [a, 'light']] as [string, 'dark' | 'light'][]))(
    '%s in the %s theme',
    (accent, theme) => {
      const t = tokens(accent, theme);
      const base = ACCENTS[accent][theme];
      expect(t['--accent']).toBe(base);
      expect(t['--accent-rgb']).toBe(rgb(base).join(' '));
      expect(t['--accent-text']).toBe(theme === 'dark' ? mix(base, 255, 0.82) : mix(base, 0, 0.62));
      expect(t['--accent-hover']).toBe(mix(base, 0, 0.88));
      const darkText = accent === 'orange' || accent === 'green';
      expect(t['--on-accent'] ?? '#fff').toBe(darkText ? '#1c1c1e' : '#fff');
    },
  );

  it('writes the other fixed mixes as they are', () => {
    const root = block(':root');
    expect(root['--caption-close-pressed']).toBe(mix(root['--caption-close'], 0, 0.8));
    expect(root['--danger-hover']).toBe(mix(root['--danger'], 0, 0.88));
  });
});
