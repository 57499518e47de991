import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { thirdParty } from './third-party';

const notices = thirdParty(dirname(fileURLToPath(import.meta.url)));

export default defineConfig({
  plugins: [svelte(), svelteTesting(), notices.page],
  base: './',
  // The frame-encryption worker loads as a module of the page's own origin, never from a blob: URL.
  worker: { format: 'es', plugins: () => [notices.worker()] },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell serves assets from its own resources; one predictable folder keeps the map small.
    assetsDir: 'assets',
    // The pinned engine's Chromium (the comparison build on the system's Chromium 102 may miss newer CSS).
    target: 'chrome140',
    // The page's policy allows fonts and images from its own origin only, never as data: URLs.
    assetsInlineLimit: 0,
    // The media SDK is a chunk of its own, fetched on the first voice join only.
    chunkSizeWarningLimit: 800,
  },
  test: {
    include: ['src/**/*.spec.ts', 'src/**/*.svelte.spec.ts'],
    environment: 'jsdom',
    setupFiles: ['src/test-setup.ts'],
    // A loaded machine (a build or other suites beside) slows every test; see src/test-setup.ts.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
