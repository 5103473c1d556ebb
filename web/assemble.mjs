// Builds the one-file page: page.html with xterm.js, its WebGL renderer, the program (its
// JavaScript, and its WebAssembly gzip-compressed as base64 for load_program.js), our script
// and styles, and the VGA palette from the reference table, put in place of its /*@NAME@*/
// markers.
//
// node assemble.mjs --program glimmerquarter_web.js --modules node_modules
//                   --palette vga-palette.tsv --out glimmerquarter.html

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { parseArgs } from 'node:util';

const here = dirname(new URL(import.meta.url).pathname);
const { values: args } = parseArgs({
  options: {
    program: { type: 'string' },
    modules: { type: 'string' },
    palette: { type: 'string' },
    out: { type: 'string' },
  },
});
for (const name of ['program', 'modules', 'palette', 'out']) {
  if (!args[name]) fail(`--${name} is required`);
}

function fail(message) {
  console.error(`assemble.mjs: ${message}`);
  process.exit(1);
}

function read(path) { return readFileSync(path, 'utf8'); }

// An ES module bundle as a function's body that returns its one export, so that two bundles'
// top-level names cannot meet in the page's global scope.
function moduleAsValue(path, exportedAs) {
  const source = read(path).replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
  const pattern = new RegExp(`export\\s*\\{\\s*([\\w$]+)\\s+as\\s+${exportedAs}\\s*\\}\\s*;?\\s*$`);
  const match = source.match(pattern);
  if (!match) fail(`${path} does not end by exporting ${exportedAs}; was the package updated?`);
  const body = source.slice(0, match.index);
  if (/^\s*(import|export)\b/m.test(body)) fail(`${path} has other imports or exports`);
  return `const ${exportedAs} = (function () {\n'use strict';\n${body}\nreturn ${match[1]};\n})();\n`;
}

// vga-palette.tsv: index, name, hex, ansi16, ... after '#' comment lines.
function palette(path) {
  const rows = read(path).split('\n').filter((line) => line && !line.startsWith('#')).slice(1);
  const colours = rows.map((line) => {
    const [index, name, hex, ansi16] = line.split('\t');
    return { index: Number(index), name, hex: hex.toLowerCase(), ansi16: Number(ansi16) };
  });
  if (colours.length !== 16 || colours.some((c, i) => c.index !== i || !/^#[0-9a-f]{6}$/.test(c.hex))) {
    fail(`${path} is not the 16-colour palette table`);
  }
  return colours;
}

// Emscripten writes the WebAssembly beside its JavaScript, with the same base name.
function compressedProgram(programJs) {
  const wasm = readFileSync(programJs.replace(/\.js$/, '.wasm'));
  return gzipSync(wasm, { level: 9 });
}

// Inside a <script> element only "</script" (in any case) could end it early.
function scriptSafe(code) { return code.replace(/<\/(script)/gi, '<\\/$1'); }

const packed = compressedProgram(args.program);
const xterm = join(args.modules, '@xterm/xterm');
const webgl = join(args.modules, '@xterm/addon-webgl');
const parts = {
  XTERM_CSS: read(join(xterm, 'css/xterm.css')),
  PAGE_CSS: read(join(here, 'page.css')),
  XTERM_JS: moduleAsValue(join(xterm, 'lib/xterm.mjs'), 'Terminal') +
    moduleAsValue(join(webgl, 'lib/addon-webgl.mjs'), 'WebglAddon'),
  PROGRAM_JS: read(args.program),
  LOAD_PROGRAM_JS: `const GQ_PROGRAM_WASM_GZIP = '${packed.toString('base64')}';\n` +
    read(join(here, 'load_program.js')),
  PAGE_JS: `const GQ_PALETTE = ${JSON.stringify(palette(args.palette))};\n` + read(join(here, 'page.js')),
};

let page = read(join(here, 'page.html'));
for (const [name, text] of Object.entries(parts)) {
  const marker = `/*@${name}@*/`;
  if (!page.includes(marker)) fail(`page.html has no ${marker}`);
  const safe = name.endsWith('_JS') ? scriptSafe(text) : text;
  page = page.replace(marker, () => safe);
}
mkdirSync(dirname(args.out), { recursive: true });
writeFileSync(args.out, page);
console.log(`${args.out}: ${Buffer.byteLength(page)} bytes`);
