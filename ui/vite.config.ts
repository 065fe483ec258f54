/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

export default defineConfig({
  // The native shell serves the bundle from its own URI scheme, so every
  // reference has to stay relative to the document.
  base: './',
  plugins: [vue()],
  // Every component is written with <script setup>: the framework's other API
  // and its debugging hooks would only be parsed, by the label page too.
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    reportCompressedSize: false,
    // WebKitGTK and WebView2 preload modules themselves; the polyfill would run at every page load.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { index: page('index.html'), overlay: page('overlay.html') },
      // Named for what it is, whichever of its modules Rollup would name it after.
      output: { chunkFileNames: 'assets/shared-[hash].js' },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts'],
  },
});
