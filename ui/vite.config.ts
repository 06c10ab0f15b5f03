import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  // Tests run the stores with Svelte's client runtime, where runes are reactive.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  base: './',
  build: {
    outDir: process.env.KORVEL_UI_OUT ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // The first test of a file pays for importing the window's whole module graph.
    testTimeout: 20000,
  },
});
