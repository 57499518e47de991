// The highlighter with its grammars. Only the colouring worker loads this: highlight.js's cost grows
// faster than the text (a grammar's patterns scan ahead from every position), so it never runs on
// the page's own thread.
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import dockerfile from 'highlight.js/lib/languages/dockerfile';
import go from 'highlight.js/lib/languages/go';
import ini from 'highlight.js/lib/languages/ini';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import markdown from 'highlight.js/lib/languages/markdown';
import powershell from 'highlight.js/lib/languages/powershell';
import python from 'highlight.js/lib/languages/python';
import rust from 'highlight.js/lib/languages/rust';
import shell from 'highlight.js/lib/languages/shell';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const GRAMMARS = {
  bash, cpp, csharp, css, diff, dockerfile, go, ini, java, javascript,
  json, markdown, powershell, python, rust, shell, sql, typescript, xml, yaml,
};
const EXTRA_ALIASES: Record<string, string[]> = {
  xml: ['svelte', 'vue'],
  json: ['jsonc', 'json5'],
  ini: ['env', 'conf', 'cfg'],
  powershell: ['cmd', 'bat'],
};

export { hljs };

for (const [name, grammar] of Object.entries(GRAMMARS)) hljs.registerLanguage(name, grammar);
for (const [name, aliases] of Object.entries(EXTRA_ALIASES)) hljs.registerAliases(aliases, { languageName: name });

export function isRegistered(lang: string): boolean {
  return hljs.getLanguage(lang.trim().toLowerCase()) !== undefined;
}

