// Builds the one-file page: page.html with the program (its JavaScript, and its WebAssembly as
// base64 for load_program.js), our script and styles, the VGA palette and code page 437 from
// the reference tables and the PC font with its notice, put in place of its /*@NAME@*/ (or
// <!--@NAME@-->) markers.
//
// node assemble.mjs --program glimmerquarter_web.js --reference tests/fixtures/reference
//                   --out glimmerquarter.html

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

const here = dirname(new URL(import.meta.url).pathname);
const { values: args } = parseArgs({
  options: {
    program: { type: 'string' },
    reference: { type: 'string' },
    out: { type: 'string' },
  },
});
for (const name of ['program', 'reference', 'out']) {
  if (!args[name]) fail(`--${name} is required`);
}

function fail(message) {
  console.error(`assemble.mjs: ${message}`);
  process.exit(1);
}

function read(path) { return readFileSync(path, 'utf8'); }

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

// cp437.tsv: code, unicode (U+XXXX), glyph: the character each code shows as, for the text a
// screen reader is given.
function codePage(path) {
  const rows = read(path).split('\n').filter((line) => /^\d/.test(line));
  const characters = rows.map((line) => String.fromCodePoint(parseInt(line.split('\t')[1].slice(2), 16)));
  if (characters.length !== 256) fail(`${path} is not the 256-code table`);
  return characters.join('');
}

// cp437-vga16.txt: code, then 16 rows of 8 pixels as hex.
function font(path) {
  const rows = read(path).split('\n').filter((line) => /^[0-9a-f]{2} /.test(line));
  const bytes = Buffer.from(rows.map((line) => line.slice(3)).join(''), 'hex');
  if (rows.length !== 256 || bytes.length !== 4096 || rows.some((line, i) => parseInt(line, 16) !== i)) {
    fail(`${path} is not a 256-glyph 8x16 font`);
  }
  return bytes;
}

// Emscripten writes the WebAssembly beside its JavaScript, with the same base name.
function program(programJs) { return readFileSync(programJs.replace(/\.js$/, '.wasm')); }

// Inside a <script> element only "</script" (in any case) could end it early.
function scriptSafe(code) { return code.replace(/<\/(script)/gi, '<\\/$1'); }

const fontDir = join(here, 'font');
const notice = read(join(fontDir, 'LICENSE')).replace(/--/g, '- -');
const parts = {
  FONT_NOTICE: `<!-- The PC font drawn in this page:\n${notice}-->`,
  PAGE_CSS: read(join(here, 'page.css')),
  PROGRAM_JS: read(args.program),
  LOAD_PROGRAM_JS: `const GQ_PROGRAM_WASM = '${program(args.program).toString('base64')}';\n` +
    read(join(here, 'load_program.js')),
  PAGE_JS: `const GQ_PALETTE = ${JSON.stringify(palette(join(args.reference, 'vga-palette.tsv')))};\n` +
    `const GQ_CP437 = ${JSON.stringify(codePage(join(args.reference, 'cp437.tsv')))};\n` +
    `const GQ_FONT = Uint8Array.from(atob('${font(join(fontDir, 'cp437-vga16.txt')).toString('base64')}'), ` +
    `(c) => c.charCodeAt(0));\n` + read(join(here, 'page.js')),
};

let page = read(join(here, 'page.html'));
for (const [name, text] of Object.entries(parts)) {
  const marker = name === 'FONT_NOTICE' ? `<!--@${name}@-->` : `/*@${name}@*/`;
  if (!page.includes(marker)) fail(`page.html has no ${marker}`);
  const safe = name.endsWith('_JS') ? scriptSafe(text) : text;
  page = page.replace(marker, () => safe);
}
mkdirSync(dirname(args.out), { recursive: true });
writeFileSync(args.out, page);
console.log(`${args.out}: ${Buffer.byteLength(page)} bytes`);
