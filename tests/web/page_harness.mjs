// What the page's browser tests share: their arguments, Chromium (or a skip when there is
// none), the reference tables and the font, the screen as the page holds it, the native
// program's frames for a reading (expected_frames), and the pixels on screen read back from a
// screenshot and compared with what the PC would show for a frame.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { inflateSync } from 'node:zlib';

export const columns = 80;
export const rows = 25;
const cellWidth = 9;
const cellHeight = 16;

export function fatal(message) {
  console.error(`${process.argv[1]}: ${message}`);
  process.exit(1);
}

// --page, --expected-frames, --reference, --modules and any `extra` options a test has.
export function testArgs(extra = {}) {
  const { values } = parseArgs({
    options: {
      page: { type: 'string' },
      'expected-frames': { type: 'string' },
      reference: { type: 'string' },
      modules: { type: 'string' },
      ...extra,
    },
  });
  for (const name of ['page', 'expected-frames', 'reference', 'modules']) {
    if (!values[name]) fatal(`--${name} is required`);
  }
  if (!existsSync(values.page)) fatal(`${values.page} is missing: build it with make web`);
  return values;
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

// Chromium through playwright-core; exits 77 (skipped) where there is none. Its own GPU
// process is left out, as on a machine with software GL only: the page must not need one.
export async function launchChromium(modules, options = {}) {
  const path = findChromium();
  if (path === null) {
    console.log('SKIPPED: no chromium on PATH (apt-get install chromium); the web page was not tested');
    process.exit(77);
  }
  const require = createRequire(join(resolve(modules), 'noop.js'));
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: path, args: ['--disable-gpu', '--disable-webgl'], ...options });
}

export function pageUrl(args) { return pathToFileURL(resolve(args.page)).href; }

// Errors, console errors and any request that would leave the page, collected in `errors`.
export function watch(page, args, errors) {
  const url = pageUrl(args);
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (request.url() !== url) errors.push(`request left the page: ${request.url()}`);
  });
}

// ---- Reference tables and the font ------------------------------------------------------

function tsvRows(args, file) {
  const lines = readFileSync(join(args.reference, file), 'utf8').split('\n');
  const body = lines.filter((line) => line.length > 0 && !line.startsWith('#'));
  const header = body[0].split('\t');
  return body.slice(1).map((line) => Object.fromEntries(line.split('\t').map((v, i) => [header[i], v])));
}

export function references(args) {
  const palette = tsvRows(args, 'vga-palette.tsv').map((row) => {
    const value = parseInt(row.hex.slice(1), 16);
    return [value >> 16, (value >> 8) & 255, value & 255];
  });
  const pcKeys = new Map(tsvRows(args, 'pc-scancodes.tsv').map((row) => {
    const bytes = row.bytes.split(' ').map(Number);
    return [row.key, bytes.length === 1 ? [bytes[0], 0] : bytes];
  }));
  const here = dirname(fileURLToPath(import.meta.url));
  const fontRows = readFileSync(join(here, '../../web/font/cp437-vga16.txt'), 'utf8').split('\n')
    .filter((line) => /^[0-9a-f]{2} /.test(line));
  const font = Buffer.from(fontRows.map((line) => line.slice(3)).join(''), 'hex');
  if (palette.length !== 16 || font.length !== 4096) fatal('the reference tables or the font look wrong');
  return { palette, pcKeys, font };
}

// ---- The screen in the page and the native program's --------------------------------------

// In the page: its screen (hex cells as expected_frames prints them, the cursor, the menu)
// once the program waits as `condition` says and the frame is drawn; null before.
export function pageScreen(condition) {
  const { state, record, screen } = window.glimmerquarter;
  if (state.failed !== null) return { failed: state.failed };
  const ready = {
    intro: () => state.suspended && record.waits.length >= 4 && record.waits.at(-1) === 'delay',
    key: () => state.suspended && record.waits.at(-1) === 'key' && state.keysAtLastWait === condition.keys,
    ended: () => state.ended,
    // Every key given to the page so far has been read and the program waits for the next.
    settled: () => state.suspended && record.waits.at(-1) === 'key' && state.keysAtLastWait === state.keysQueued,
  }[condition.kind];
  if (!ready()) return null;
  let cells = '';
  for (const byte of screen.cells) cells += byte.toString(16).padStart(2, '0');
  return { wait: record.waits.length - 1, cursor: screen.cursor, cells, menu: screen.menu };
}

export async function screenWhen(page, condition, timeout = 15000) {
  const handle = await page.waitForFunction(pageScreen, condition, { timeout, polling: 10 });
  const screen = await handle.jsonValue();
  if (screen.failed) throw new Error(`the program failed: ${screen.failed}`);
  return screen;
}

// The native program's screens for the page's record of a reading: {exit_code, waits, final}.
export function nativeReplay(args, record) {
  const keyArgs = record.keys.map(([character, scanCode, ms]) => `${character},${scanCode},${ms}`);
  return JSON.parse(execFileSync(args['expected-frames'], [record.seed, ...keyArgs], {
    encoding: 'utf8', maxBuffer: 1 << 28,
  }));
}

// Cell by cell: the page's screen against a native frame; a list of differences.
export function compareCells(name, frame, screen) {
  const problems = [];
  for (let i = 0; i < columns * rows; ++i) {
    const want = frame.cells.substr(i * 4, 4);
    const got = screen.cells.substr(i * 4, 4);
    if (want !== got) problems.push(`${name}: row ${Math.floor(i / columns) + 1}, column ${(i % columns) + 1}: ${got}, expected ${want}`);
  }
  if (frame.cursor[0] !== screen.cursor[0] || frame.cursor[1] !== screen.cursor[1]) {
    problems.push(`${name}: cursor at ${screen.cursor}, expected ${frame.cursor}`);
  }
  return problems;
}

// ---- Pixels --------------------------------------------------------------------------

// A PNG as Chromium writes its screenshots: 8-bit RGB or RGBA, not interlaced.
export function decodePng(buffer) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('ascii', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? line[x - channels] : 0;
      const up = previous[x];
      const upLeft = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      line[x] = (line[x] + add) & 255;
    }
    for (let x = 0; x < width; ++x) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    previous = line;
  }
  return { width, height, rgb: out };
}

// Where the screen is, in device pixels, and how it is scaled.
export async function screenGeometry(page) {
  return page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    const stage = document.getElementById('stage').getBoundingClientRect();
    const root = document.documentElement;
    return {
      stageWidth: stage.width, stageHeight: stage.height,
      ratio: window.devicePixelRatio,
      left: box.left, top: box.top, width: box.width, height: box.height,
      viewportWidth: root.clientWidth, viewportHeight: root.clientHeight,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,
      bodyScrollWidth: document.body.scrollWidth, bodyScrollHeight: document.body.scrollHeight,
      scale: window.glimmerquarter.state.scale,
    };
  });
}

function cellOf(frame, index) {
  return {
    character: parseInt(frame.cells.substr(index * 4, 2), 16),
    attribute: parseInt(frame.cells.substr(index * 4 + 2, 2), 16),
  };
}

// What the PC shows at font pixel (x, y) of a cell: foreground or not. Blinking cells in
// their visible phase, the cursor as a steady underline (the page is still in these tests).
function lit(tables, frame, index, x, y) {
  const { character } = cellOf(frame, index);
  const cursor = (frame.cursor[1] - 1) * columns + frame.cursor[0] - 1;
  if (index === cursor && y >= 14) return x < 8;
  const bits = tables.font[character * cellHeight + y];
  if (x < 8) return (bits & (0x80 >> x)) !== 0;
  return character >= 0xc0 && character <= 0xdf && (bits & 1) !== 0;
}

function colourAt(tables, frame, index, x, y) {
  const { attribute } = cellOf(frame, index);
  return tables.palette[lit(tables, frame, index, x, y) ? attribute & 15 : (attribute >> 4) & 7];
}

// The font pixels sampled in each cell: a few lit and a few dark ones of its glyph (so a
// wrong glyph, a wrong colour or a shifted grid shows), taken at their centres. Where a font
// pixel is not a whole number of device pixels the browser may round its edge either way, so
// there only pixels whose eight neighbours (else four) match.
function samplePoints(tables, frame, index, wholeScale) {
  const same = (x, y, value) => x >= 0 && y >= 0 && x < cellWidth && y < cellHeight &&
    lit(tables, frame, index, x, y) === value;
  const tests = wholeScale ? [() => true] : [
    (x, y, v) => [-1, 0, 1].every((dy) => [-1, 0, 1].every((dx) => same(x + dx, y + dy, v))),
    (x, y, v) => same(x - 1, y, v) && same(x + 1, y, v) && same(x, y - 1, v) && same(x, y + 1, v),
  ];
  const picks = [];
  for (const wantLit of [true, false]) {
    for (const test of tests) {
      let found = 0;
      // A fixed walk that visits every pixel of the cell in a scattered order.
      for (let step = 0; step < cellWidth * cellHeight && found < 3; ++step) {
        const p = (step * 37 + index) % (cellWidth * cellHeight);
        const x = p % cellWidth;
        const y = Math.floor(p / cellWidth);
        if (lit(tables, frame, index, x, y) === wantLit && test(x, y, wantLit)) {
          picks.push([x, y]);
          ++found;
        }
      }
      if (found > 0) break;
    }
  }
  return picks;
}

// A cell whose 3x3 neighbourhood is one colour, so smoothing cannot change its centre.
function uniformAround(tables, frame, index) {
  const column = index % columns;
  const row = Math.floor(index / columns);
  if (column === 0 || row === 0 || column === columns - 1 || row === rows - 1) return null;
  let colour = null;
  for (let dy = -1; dy <= 1; ++dy) {
    for (let dx = -1; dx <= 1; ++dx) {
      const neighbour = index + dy * columns + dx;
      for (let y = 0; y < cellHeight; ++y) {
        for (let x = 0; x < cellWidth; ++x) {
          const c = colourAt(tables, frame, neighbour, x, y).join();
          if (colour === null) colour = c;
          else if (c !== colour) return null;
        }
      }
    }
  }
  return colour.split(',').map(Number);
}

// Compares a screenshot with the frame, cell by cell: where a font pixel gets a device pixel
// or more, every sample point's colour exactly; below that (smoothed) the centre of each
// cell in a one-coloured area.
export function comparePixels(name, tables, frame, shot, geometry) {
  const ratio = geometry.ratio;
  const scaleX = geometry.width * ratio / (columns * cellWidth);
  const scaleY = geometry.height * ratio / (rows * cellHeight);
  // At one device pixel per font pixel or more, every font pixel shows unblended.
  const whole = scaleX >= 1 - 1e-9 && scaleY >= 1 - 1e-9;
  const wholeScale = whole && Number.isInteger(Math.round(scaleX * 1e6) / 1e6) && Number.isInteger(Math.round(scaleY * 1e6) / 1e6);
  const checks = [];
  for (let index = 0; index < columns * rows; ++index) {
    const x0 = (index % columns) * cellWidth;
    const y0 = Math.floor(index / columns) * cellHeight;
    if (whole) {
      for (const [x, y] of samplePoints(tables, frame, index, wholeScale)) {
        checks.push([index, x0 + x + 0.5, y0 + y + 0.5, colourAt(tables, frame, index, x, y)]);
      }
    } else {
      const colour = uniformAround(tables, frame, index);
      if (colour !== null) checks.push([index, x0 + cellWidth / 2, y0 + cellHeight / 2, colour]);
    }
  }
  // The browser may snap the canvas a device pixel away from where its box says: the grid is
  // read at the best of those offsets, every cell then against that one grid.
  const attempt = (dx, dy) => {
    const problems = [];
    for (const [index, fx, fy, want] of checks) {
      const x = Math.floor(geometry.left * ratio + dx + fx * scaleX);
      const y = Math.floor(geometry.top * ratio + dy + fy * scaleY);
      const at = (y * shot.width + x) * 3;
      const got = [shot.rgb[at], shot.rgb[at + 1], shot.rgb[at + 2]];
      if (got.join() !== want.join()) {
        problems.push(`${name}: row ${Math.floor(index / columns) + 1}, column ${(index % columns) + 1}, ` +
          `font pixel ${Math.floor(fx) % cellWidth},${Math.floor(fy) % cellHeight}: rgb(${got}), expected rgb(${want})`);
      }
    }
    return problems;
  };
  let best = null;
  for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1], [-1, 0], [0, -1], [-1, -1], [1, -1], [-1, 1]]) {
    const problems = attempt(dx, dy);
    if (best === null || problems.length < best.length) best = problems;
    if (problems.length === 0) break;
  }
  if (checks.length < (whole ? 2000 * 2 : 100)) best.push(`${name}: only ${checks.length} pixels could be sampled`);
  return best;
}

// The colours one lit font pixel of a blinking cell (and one of the cursor's underline) show
// on the canvas over `ms`, sampled every animation frame: two each while things blink.
export async function blinkColours(page, tables, frame, ms) {
  let blinking = null;
  for (let i = 0; i < columns * rows && blinking === null; ++i) {
    const { character, attribute } = cellOf(frame, i);
    if (!(attribute & 0x80) || (attribute & 15) === ((attribute >> 4) & 7)) continue;
    for (let p = 0; p < 8 * cellHeight && blinking === null; ++p) {
      if (tables.font[character * cellHeight + (p >> 3)] & (0x80 >> (p & 7))) blinking = [i, p & 7, p >> 3];
    }
  }
  const cursor = (frame.cursor[1] - 1) * columns + frame.cursor[0] - 1;
  return page.evaluate(({ blinking, cursor, ms, cellWidth, cellHeight, columns }) => new Promise((done) => {
    const context = document.getElementById('screen').getContext('2d');
    const colour = (index, x, y) => context.getImageData((index % columns) * cellWidth + x,
      Math.floor(index / columns) * cellHeight + y, 1, 1).data.slice(0, 3).join();
    const seen = { blinking: new Set(), cursor: new Set() };
    const end = performance.now() + ms;
    const look = () => {
      if (blinking !== null) seen.blinking.add(colour(...blinking));
      seen.cursor.add(colour(cursor, 3, 15));
      if (performance.now() < end) requestAnimationFrame(look);
      else done({ blinking: blinking !== null ? [...seen.blinking] : null, cursor: [...seen.cursor] });
    };
    look();
  }), { blinking, cursor, ms, cellWidth, cellHeight, columns });
}
