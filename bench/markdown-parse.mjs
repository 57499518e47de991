// parseMessage beside markdown-it on one corpus of 10,000 chat messages, in the same process and
// interleaved round by round, so both see the same machine state. Prints figures; never fails.
// Run: node bench/markdown-parse.mjs   (after `npm ci` in web/)
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { seededRandom } from './lib/random.mjs';
import { figure } from './lib/load.mjs';

const web = new URL('../web/', import.meta.url);
const require = createRequire(new URL('package.json', web));
const esbuild = require('esbuild');
const MarkdownIt = require('markdown-it');

const built = await esbuild.build({
  entryPoints: [fileURLToPath(new URL('src/chat/markdown/parse.ts', web))],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
});
const { parseMessage } = await import('data:text/javascript,' + encodeURIComponent(built.outputFiles[0].text));

// ---- a deterministic corpus of messages as people write them ----
const random = seededRandom();
const pick = (list) => list[Math.floor(random() * list.length)];
const WORDS = (
  'the build is green again after the merge but the voice test still flakes on the runner so I will ' +
  'look at it tomorrow morning can you check the logs when you have a minute thanks that fixed it ' +
  'deploy went fine we should update the docs and ping the others about the new release notes'
).split(' ');
const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
const id = () => String(100000000000000000 + Math.floor(random() * 1e15));
const url = () => pick(['https://example.com/docs/setup', 'https://git.example.org/team/app/pull/1234', 'http://127.0.0.1:8080/status?x=1&y=2']);
const CODE = [
  'const answer = await fetch(url).then((r) => r.json());\nconsole.log(answer);',
  'fn main() {\n    println!("hello");\n}',
  'SELECT id, name FROM users\nWHERE created_at > now() - interval \'1 day\';',
  'npm ci\nnpx vitest run\nnpx vite build',
];
const KINDS = [
  () => words(3 + Math.floor(random() * 12)),
  () => pick(['ok', 'thanks!', 'lgtm', 'on it', 'brb', ':)', 'yes', 'sounds good, see you at 5']),
  () => `${words(3)} **${words(2)}** ${words(4)}`,
  () => `_${words(1)}_ ${words(5)} *${words(2)}*`,
  () => `<@${id()}> ${words(6)}?`,
  () => `see ${url()}. ${words(4)}`,
  () => `[${words(2)}](${url()}) ${words(3)}`,
  () => `run \`npm ci\` then \`${words(1)}\` and ${words(4)}`,
  () => '```' + pick(['js', 'rust', 'sql', 'bash', '']) + '\n' + pick(CODE) + '\n```',
  () => `> ${words(8)}\n${words(5)}`,
  () => `${words(6)}\n${words(7)}\n\n${words(4)}`,
  () => `||${words(3)}|| ~~${words(2)}~~ ${words(3)}`,
  () => `@everyone ${words(10)}`,
  () => `${words(30)} ${url()} ${words(20)}`,
];
const corpus = Array.from({ length: 10000 }, () => pick(KINDS)());
const chars = corpus.reduce((n, m) => n + m.length, 0);

// ---- timing ----
const md = new MarkdownIt();
const runs = {
  parseMessage: () => corpus.forEach((m) => parseMessage(m)),
  'markdown-it parse': () => corpus.forEach((m) => md.parse(m, {})),
  'markdown-it render': () => corpus.forEach((m) => md.render(m)),
};
const ROUNDS = Number(process.env.ROUNDS ?? 30);
const times = Object.fromEntries(Object.keys(runs).map((k) => [k, []]));
for (let r = 0; r < 3; r++) Object.values(runs).forEach((run) => run());
for (let r = 0; r < ROUNDS; r++) {
  for (const [name, run] of Object.entries(runs)) {
    const start = performance.now();
    run();
    times[name].push(performance.now() - start);
  }
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
figure(`corpus: ${corpus.length} messages, ${chars} characters; ${ROUNDS} rounds, median per pass`);
const base = median(times.parseMessage);
for (const [name, list] of Object.entries(times)) {
  const ms = median(list);
  figure(`${name.padEnd(20)} ${ms.toFixed(2).padStart(8)} ms   ${(corpus.length / ms).toFixed(0).padStart(6)} messages/ms   ${(ms / base).toFixed(2)}x parseMessage time`);
}
