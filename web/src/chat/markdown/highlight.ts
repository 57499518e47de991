// Syntax highlighting for code blocks, loaded on first use. highlight.js returns HTML; only its span
// elements with plain class names and their text survive the copy into a fresh fragment.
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

export const MAX_HIGHLIGHT = 100000;

for (const [name, grammar] of Object.entries(GRAMMARS)) hljs.registerLanguage(name, grammar);
for (const [name, aliases] of Object.entries(EXTRA_ALIASES)) hljs.registerAliases(aliases, { languageName: name });

export function isRegistered(lang: string): boolean {
  return hljs.getLanguage(lang.trim().toLowerCase()) !== undefined;
}

const CLASS_NAME = /^[A-Za-z0-9_-]{1,40}$/;

function copyInto(from: globalThis.Node, into: globalThis.Node, doc: Document): void {
  for (const child of Array.from(from.childNodes)) {
    if (child.nodeType === 3) {
      into.appendChild(doc.createTextNode(child.nodeValue ?? ''));
    } else if (child.nodeType === 1) {
      const el = child as Element;
      if (el.localName === 'span' && el.namespaceURI === 'http://www.w3.org/1999/xhtml') {
        const span = doc.createElement('span');
        const classes = Array.from(el.classList).filter((c) => CLASS_NAME.test(c));
        if (classes.length) span.className = classes.join(' ');
        copyInto(el, span, doc);
        into.appendChild(span);
      } else {
        into.appendChild(doc.createTextNode(el.textContent ?? ''));
      }
    }
  }
}

/** Sanitised copy of highlighter HTML: spans with safe class names and text, nothing else. */
export function fragmentFromHighlight(html: string, doc: Document = document): DocumentFragment {
  // A parsed document of its own never runs scripts nor loads anything.
  const parsed = new DOMParser().parseFromString(`<!doctype html><body>${html}`, 'text/html');
  const fragment = doc.createDocumentFragment();
  copyInto(parsed.body, fragment, doc);
  return fragment;
}

export function highlight(code: string, lang: string, doc: Document = document): DocumentFragment | undefined {
  const language = lang.trim().toLowerCase();
  if (!language || code.length > MAX_HIGHLIGHT || !hljs.getLanguage(language)) return undefined;
  let html: string;
  try {
    html = hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    return undefined;
  }
  const fragment = fragmentFromHighlight(html, doc);
  return fragment.textContent === code ? fragment : undefined;
}
