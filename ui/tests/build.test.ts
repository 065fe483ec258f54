// @vitest-environment node
// The shell serves the bundle from its own URI scheme: every reference must be
// relative, and both documents must share the one chunk with Vue and the bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build, type Rollup } from 'vite';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
let outDir: string;
let documents: Record<string, string>;
let chunks: Rollup.OutputChunk[];

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'kestrov-ui-'));
  const output = (await build({
    root,
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  })) as Rollup.RollupOutput;
  chunks = output.output.filter((file): file is Rollup.OutputChunk => file.type === 'chunk');
  documents = {
    index: readFileSync(join(outDir, 'index.html'), 'utf8'),
    overlay: readFileSync(join(outDir, 'overlay.html'), 'utf8'),
  };
}, 60_000);

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

const references = (html: string) => [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
const scripts = (html: string) => references(html).filter((r) => r.endsWith('.js'));

describe('built pages', () => {
  it.each([
    ['index', 'Kestrov Companion', 'app'],
    ['overlay', 'Kestrov Companion feedback', 'overlay'],
  ])('%s.html has its title and mount point', (name, title, mount) => {
    expect(documents[name]).toContain(`<title>${title}</title>`);
    expect(documents[name]).toContain(`<div id="${mount}"></div>`);
  });

  it('refer to everything relative to the document, and every reference exists', () => {
    const files = new Set(['favicon.svg', ...readdirSync(join(outDir, 'assets')).map((f) => `assets/${f}`)]);
    for (const html of Object.values(documents)) {
      for (const ref of references(html)) {
        expect(ref).toMatch(/^\.\//);
        expect(files).toContain(ref.slice(2));
      }
    }
  });

  it('share one script chunk, and the overlay does not load the main page style sheet', () => {
    const shared = scripts(documents.index).filter((s) => scripts(documents.overlay).includes(s));
    expect(shared).toHaveLength(1);
    const chunk = readFileSync(join(outDir, shared[0]), 'utf8');
    expect(chunk).toContain('__KESTROV__');
    const overlayStyles = references(documents.overlay).filter((r) => r.endsWith('.css'));
    const indexStyles = references(documents.index).filter((r) => r.endsWith('.css'));
    expect(overlayStyles.filter((s) => indexStyles.includes(s))).toEqual([]);
  });

  it('no built file asks for an absolute asset path', () => {
    for (const file of readdirSync(join(outDir, 'assets'))) {
      expect(readFileSync(join(outDir, 'assets', file), 'utf8')).not.toMatch(/["'(]\/assets\//);
    }
  });

  // What the label page loads is all it runs: the framework, the bridge, the text helpers and its own few modules.
  it('give the overlay only the framework, the bridge, the text helpers and its own modules', () => {
    const source = (id: string) =>
      id.replace(/\\/g, '/').replace(/^.*?\/ui\/(?=node_modules\/|src\/|overlay\.html)/, '');
    const overlay = chunks.find((chunk) => chunk.isEntry && chunk.name === 'overlay')!;
    expect(overlay.dynamicImports).toEqual([]);
    expect(Object.keys(overlay.modules).map(source)).toEqual(
      expect.arrayContaining([expect.stringMatching(/^src\/overlay\//)]),
    );
    const loaded = [overlay, ...overlay.imports.map((name) => chunks.find((chunk) => chunk.fileName === name)!)];
    const outside = loaded
      .flatMap((chunk) => Object.keys(chunk.modules).map(source))
      .filter(
        (id) =>
          !/^(node_modules\/(@vue|vue)\/|src\/(overlay|bridge|text)\/|overlay\.html$|\0?plugin-vue:export-helper)/.test(
            id,
          ),
      );
    expect(outside).toEqual([]);
    expect(references(documents.overlay).map((ref) => ref.replace(/-[\w-]+\./, '.'))).toEqual(
      expect.arrayContaining(['./assets/overlay.js', './assets/overlay.css']),
    );
    expect(references(documents.overlay)).toHaveLength(3);
  });

  it('run no module preload polyfill before the pages', () => {
    for (const chunk of chunks) expect(chunk.code).not.toContain('modulepreload');
  });
});
