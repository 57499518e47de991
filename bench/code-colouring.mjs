// What colouring costs the worker: for each kind of file the colouring attacks used, the shape
// that cost its grammar most, at 10 000 and 100 000 characters, coloured whole (as the highlighter
// alone would) and as the page's worker does it (in pieces); and ordinary code of the same sizes.
// Prints figures; never fails. The whole colouring of 100 000 characters can take minutes.
// Run: node bench/code-colouring.mjs [--no-whole]   (after `npm ci` in web/)
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const web = new URL('../web/', import.meta.url);
const require = createRequire(new URL('package.json', web));
const esbuild = require('esbuild');

const built = await esbuild.build({
  entryPoints: [fileURLToPath(new URL('src/chat/markdown/colour.ts', web))],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  nodePaths: [fileURLToPath(new URL('node_modules', web))],
});
const { colour } = await import('data:text/javascript,' + encodeURIComponent(built.outputFiles[0].text));
const { HOSTILE_FILES, PLAIN_CODE } = await import(new URL('e2e/lib/code-attack.mjs', web));
const hljs = require('highlight.js/lib/common');

const whole = !process.argv.includes('--no-whole');
const ms = (work) => {
  const start = performance.now();
  work();
  return Math.round(performance.now() - start);
};
const rows = [...HOSTILE_FILES, ['ordinary.ts', PLAIN_CODE.repeat(10)]];
for (const [name, text] of rows) {
  const lang = name.split('.').pop();
  for (const size of [10_000, 100_000]) {
    const code = text.slice(0, size);
    const pieces = ms(() => colour(code, lang));
    const all = whole && hljs.getLanguage(lang) ? `${ms(() => hljs.highlight(code, { language: lang, ignoreIllegals: true }))} ms` : '-';
    console.log(`${name.padEnd(14)} ${String(size).padStart(7)} chars: in pieces ${String(pieces).padStart(6)} ms, whole ${all}`);
  }
}
