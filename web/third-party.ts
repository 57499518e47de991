// What the page's build carries from others, and under which licences.
// - dist/THIRD-PARTY-NOTICES.txt: every package that a module of the page or of one of its workers
//   came from, with its version, licence and licence text, collected from the build itself.
// - the module "virtual:bundled-components": the short list the settings' About pane shows, the
//   page's own dependencies (with the framework's runtime) and what the native program carries.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

export interface BundledComponent {
  name: string;
  license: string;
}

interface PackageFacts {
  name: string;
  version: string;
  license: string;
  homepage: string;
  root: string;
}

// Works inside a package that the package's own licence file does not cover.
const EMBEDDED: Record<string, { name: string; license: string; text: string }[]> = {
  '@sapphi-red/web-noise-suppressor': [
    {
      name: 'RNNoise (in the noise suppressor\u2019s WebAssembly)',
      license: 'BSD-3-Clause',
      text: `Copyright (c) 2017, Mozilla
Copyright (c) 2007-2017, Jean-Marc Valin
Copyright (c) 2005-2017, Xiph.Org Foundation
Copyright (c) 2003-2004, Mark Borgerding

Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions
are met:

- Redistributions of source code must retain the above copyright
notice, this list of conditions and the following disclaimer.

- Redistributions in binary form must reproduce the above copyright
notice, this list of conditions and the following disclaimer in the
documentation and/or other materials provided with the distribution.

- Neither the name of the Xiph.Org Foundation nor the names of its
contributors may be used to endorse or promote products derived from
this software without specific prior written permission.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS
\`\`AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT
LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR
A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE FOUNDATION OR
CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,
EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO,
PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR
PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF
LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING
NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.`,
    },
  ],
};

// What the native program carries beside the page: the Qt runtime with its web engine, and the
// header-only libraries compiled into it. The runtime's own licence texts ship with it.
const NATIVE: BundledComponent[] = [
  { name: 'Qt 6 and Qt WebEngine', license: 'LGPL-3.0-only' },
  { name: 'Chromium (in Qt WebEngine)', license: 'BSD-3-Clause' },
  { name: 'nlohmann/json', license: 'MIT' },
  { name: 'Asio', license: 'BSL-1.0' },
];

// Packages whose distributed file carries their dependencies inside it: those count as bundled too.
const INLINES_DEPENDENCIES = new Set(['livekit-client']);

const LICENCE_FILE = /^(licen[cs]e|copying|notice)(\.(md|txt))?$/i;
const NODE_MODULES = '/node_modules/';

// The package folder a module id lies in; vite's own helpers come from vite.
export function packageRootOf(id: string, vite: string): string | null {
  if (id.startsWith('\0vite/')) return vite;
  const path = id.replace(/^\0/, '').split('?')[0];
  const at = path.lastIndexOf(NODE_MODULES);
  if (at < 0) return null;
  const parts = path.slice(at + NODE_MODULES.length).split('/');
  const name = parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0];
  return path.slice(0, at + NODE_MODULES.length) + name;
}

function packageFacts(root: string): PackageFacts {
  const meta = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  const license = typeof meta.license === 'string' ? meta.license : (meta.license?.type ?? 'see its licence file');
  const repository = typeof meta.repository === 'string' ? meta.repository : (meta.repository?.url ?? '');
  return { name: meta.name, version: meta.version, license, homepage: meta.homepage ?? repository, root };
}

// A dependency as npm placed it: in the package's own node_modules, else in one further up.
function dependencyRoot(root: string, name: string): string | null {
  for (let dir = root; ; ) {
    const candidate = join(dir, 'node_modules', name);
    if (existsSync(join(candidate, 'package.json'))) return candidate;
    const at = dir.lastIndexOf(NODE_MODULES);
    if (at < 0) return null;
    dir = dir.slice(0, at);
  }
}

// The package and, when it or the package it was inlined into carries its dependencies inside it,
// those dependencies, all the way down.
function addWithInlined(root: string, into: Set<string>, inlined = false) {
  if (into.has(root)) return;
  into.add(root);
  const meta = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  if (!inlined && !INLINES_DEPENDENCIES.has(meta.name)) return;
  for (const name of Object.keys(meta.dependencies ?? {})) {
    const dependency = dependencyRoot(root, name);
    if (dependency) addWithInlined(dependency, into, true);
  }
}

function licenceTexts(root: string): string {
  const files = readdirSync(root)
    .filter((file) => LICENCE_FILE.test(file))
    .sort();
  if (files.length === 0) return '(The package carries no licence file; its package.json names the licence above.)';
  return files.map((file) => readFileSync(join(root, file), 'utf8').trim()).join('\n\n');
}

const RULE = '='.repeat(78);

export function noticesText(roots: Iterable<string>): string {
  const all = new Set<string>();
  for (const root of roots) addWithInlined(root, all);
  const packages = [...all]
    .map(packageFacts).sort((a, b) => a.name.localeCompare(b.name));
  const parts = ['Quillmarch: third-party software in the page', '', 'Each part the page carries, with its version, licence and licence text.'];
  for (const facts of packages) {
    parts.push('', RULE, `${facts.name} ${facts.version} \u2014 ${facts.license}`);
    if (facts.homepage) parts.push(facts.homepage);
    parts.push('', licenceTexts(facts.root));
    for (const work of EMBEDDED[facts.name] ?? []) parts.push('', RULE, `${work.name} \u2014 ${work.license}`, '', work.text);
  }
  return parts.join('\n') + '\n';
}

// The page's own dependencies and the framework's runtime, then what they embed, then the native side.
export function bundledComponents(webDir: string): BundledComponent[] {
  const meta = JSON.parse(readFileSync(join(webDir, 'package.json'), 'utf8'));
  const names = [...Object.keys(meta.dependencies ?? {}), 'svelte'];
  const page: BundledComponent[] = [];
  for (const name of names) {
    const facts = packageFacts(join(webDir, 'node_modules', name));
    page.push({ name: facts.name, license: facts.license });
    for (const work of EMBEDDED[name] ?? []) page.push({ name: work.name, license: work.license });
  }
  return [...page, ...NATIVE];
}

const VIRTUAL = 'virtual:bundled-components';

// `collector` goes into the workers' plugins as well, so their packages are counted too.
export function thirdParty(webDir: string): { page: Plugin; worker: () => Plugin } {
  const roots = new Set<string>();
  const vite = join(webDir, 'node_modules', 'vite');
  const collect = (ids: IterableIterator<string>) => {
    for (const id of ids) {
      const root = packageRootOf(id, vite);
      if (root) roots.add(root);
    }
  };
  const worker = (): Plugin => ({
    name: 'third-party-workers',
    buildEnd() {
      collect(this.getModuleIds());
    },
  });
  const page: Plugin = {
    name: 'third-party',
    resolveId(id) {
      return id === VIRTUAL ? `\0${VIRTUAL}` : null;
    },
    load(id) {
      if (id !== `\0${VIRTUAL}`) return null;
      return `export default ${JSON.stringify(bundledComponents(webDir))};`;
    },
    buildEnd() {
      collect(this.getModuleIds());
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'THIRD-PARTY-NOTICES.txt', source: noticesText(roots) });
    },
  };
  return { page, worker };
}
