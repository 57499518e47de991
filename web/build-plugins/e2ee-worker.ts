// The media SDK's frame-encryption worker as a module of the page, for engines where that code must
// run on the page's own thread. The worker script is wrapped at build time in a function that takes
// the worker's `self` and `postMessage` and returns its `onmessage`: no code is built from text at
// run time (the page's policy forbids it), and the script's globals stay local to the wrapper.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';

const ID = 'virtual:qm-e2ee-worker';
const RESOLVED = `\0${ID}`;

export function mainThreadE2eeWorker(root: string): Plugin {
  return {
    name: 'qm-main-thread-e2ee-worker',
    resolveId: (source) => (source === ID ? RESOLVED : null),
    load(id) {
      if (id !== RESOLVED) return null;
      const file = resolve(root, 'node_modules/livekit-client/dist/livekit-client.e2ee.worker.mjs');
      const code = readFileSync(file, 'utf8').replace(/^\/\/# sourceMappingURL=.*$/m, '');
      // The wrapper only works for a self-contained script that talks through its globals.
      if (/^\s*(import|export)\b/m.test(code) || !/^onmessage = /m.test(code)) this.error(`${file} is not the worker script this wrapper expects`);
      return `export function startE2eeWorker(self, postMessage) {\nlet onmessage;\n${code}\nreturn onmessage;\n}\n`;
    },
  };
}
