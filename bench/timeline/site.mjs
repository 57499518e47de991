// The benchmark harnesses (bench/timeline/, bench/rows/), built with Vite from web/ (so that the
// framework and the page's packages resolve as in the page build) and served from 127.0.0.1.
import { createServer } from 'node:http';
import { createReadStream, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

/** Where a harness is built to. */
export const harnessOut = (name = 'timeline') => join(root, 'build/bench', name);

/**
 * Builds the harness `name` into `out`. `minify` false keeps the names, for reading a profile; `tree`
 * is a checkout of the project to build it from (its web/ and bench/), this one by default.
 */
export async function buildHarness({ minify = true, name = 'timeline', tree = root, out = harnessOut(name) } = {}) {
  const web = join(tree, 'web');
  const require = createRequire(join(web, 'package.json'));
  const { build } = await import(pathToFileURL(require.resolve('vite')).href);
  const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);
  await build({
    configFile: false,
    root: web,
    base: './',
    logLevel: 'error',
    plugins: [svelte()],
    build: {
      outDir: out,
      emptyOutDir: true,
      target: 'chrome140',
      minify,
      assetsInlineLimit: 0,
      rollupOptions: { input: entries(join(tree, 'bench', name)), output: { entryFileNames: '[name].js', assetFileNames: '[name][extname]' } },
    },
  });
}

/** A harness's pages: its own, and the floor page beside it where it has one. */
function entries(dir) {
  const pages = { harness: join(dir, 'harness.ts') };
  if (existsSync(join(dir, 'floor.ts'))) pages.floor = join(dir, 'floor.ts');
  return pages;
}

/**
 * Serves a built harness; resolves with the server once it listens. `isolated` makes the page
 * cross-origin isolated, which gives its clock microseconds instead of a tenth of a millisecond.
 */
export async function serveHarness({ name = 'timeline', out = harnessOut(name), isolated = false } = {}) {
  const headers = isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {};
  const harness = join(root, 'bench', name);
  const site = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    // The harness's own pages come from its folder, what they load from the build.
    const page = path === '/' ? 'index.html' : /^\/[a-z]+\.html$/.test(path) ? path.slice(1) : null;
    const file = page ? join(harness, page) : normalize(join(out, path));
    if ((!page && !file.startsWith(out)) || !existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  return site;
}
