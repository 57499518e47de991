// The timeline harness, built with Vite from web/ (so that the framework and the page's packages
// resolve as in the page build) and served from 127.0.0.1, for the timeline benchmarks.
import { createServer } from 'node:http';
import { createReadStream, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const web = join(root, 'web');
const harness = join(root, 'bench/timeline');
const out = join(root, 'build/bench/timeline');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

/** `minify` false keeps the names, for reading a profile. */
export async function buildHarness({ minify = true } = {}) {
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
      target: 'chrome102',
      minify,
      assetsInlineLimit: 0,
      rollupOptions: { input: { harness: join(harness, 'harness.ts') }, output: { entryFileNames: '[name].js', assetFileNames: '[name][extname]' } },
    },
  });
}

/** Serves the built harness; resolves with the server once it listens. */
export async function serveHarness() {
  const site = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path === '/' ? join(harness, 'index.html') : normalize(join(out, path));
    if ((path !== '/' && !file.startsWith(out)) || !existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((done) => site.listen(0, '127.0.0.1', done));
  return site;
}
