import { defineConfig } from 'vite';
import { writeLogo } from './tools/logo';

// The instrument serves these files from memory under fixed names, so nothing may carry a hash:
// the page, assets/index.js, assets/index.css, the on-demand screenshot chunk beside the script,
// and the logo and icon page at the root.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  server: { port: 5173 },
  build: {
    target: 'es2020',
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    emptyOutDir: true,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].esm.js',
        assetFileNames: 'assets/index[extname]',
        manualChunks: (id) => (id.includes('node_modules/html2canvas-pro') ? 'html2canvas-pro' : undefined),
      },
    },
  },
  plugins: [
    {
      name: 'quelto-logo',
      // The logo is drawn by our own code, so that the source tree holds no binary picture.
      generateBundle() {
        this.emitFile({ type: 'asset', fileName: 'quelto-logo.png', source: writeLogo(256) });
      },
      configureServer(server) {
        server.middlewares.use('/quelto-logo.png', (_req, res) => {
          res.setHeader('Content-Type', 'image/png');
          res.end(writeLogo(256));
        });
      },
    },
  ],
});
