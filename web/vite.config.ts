import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell serves assets from its own resources; one predictable folder keeps the map small.
    assetsDir: 'assets',
    target: 'chrome102',
  },
  test: {
    include: ['src/**/*.spec.ts', 'src/**/*.svelte.spec.ts'],
    environment: 'jsdom',
  },
});
