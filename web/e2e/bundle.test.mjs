// The built page: the views that only some users open come as chunks of their own, fetched on first
// use, and nothing the page loads at start imports them.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { dist } from './lib/site.mjs';

const LAZY_VIEWS = ['SettingsPage', 'AdminSheet', 'SearchPanel', 'StreamView', 'StreamDialog'];

const read = (file) => readFileSync(join(dist, file), 'utf8');

/** The files the document loads, and every chunk they import statically, transitively. */
function startUpFiles() {
  const html = read('index.html');
  const pending = [...html.matchAll(/(?:src|href)="\.?\/?(assets\/[^"]+)"/g)].map((m) => m[1]);
  const seen = new Set();
  while (pending.length > 0) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    if (!file.endsWith('.js')) continue;
    // Minified static imports: `import"./x.js"` and `from"./x.js"`; `import("./x.js")` is on demand.
    for (const [, name] of read(file).matchAll(/(?:\bimport|\bfrom)\s*["']\.\/([^"']+\.js)["']/g)) pending.push(`assets/${name}`);
  }
  return seen;
}

describe('the start-up bundle', () => {
  it('leaves the settings page, the administration sheet, the search panel and the stream views to their own chunks', () => {
    const assets = readdirSync(join(dist, 'assets')).filter((name) => name.endsWith('.js'));
    const initial = startUpFiles();
    assert.ok([...initial].some((file) => file.endsWith('.js')), 'the document loads a script');
    for (const view of LAZY_VIEWS) {
      const chunk = assets.find((name) => name.startsWith(`${view}-`));
      assert.ok(chunk, `${view} has a chunk of its own`);
      assert.ok(!initial.has(`assets/${chunk}`), `${view} is not loaded at start`);
    }
  });
});
