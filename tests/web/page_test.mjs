// The magazine's web page in headless Chromium: load it, watch the intro, press a key, walk
// the main menu, read a review to its end, open an advertisement, go back, leave with Escape.
// At every step the screen is read back from the terminal component cell by cell (glyph,
// colours, blink) with its cursor, and compared with what the native program showed at the
// same wait for the same keys on the script device (expected_frames replays the page's
// record of the reading). Saves screenshots of the main menu and of a review.
//
// node page_test.mjs --page glimmerquarter.html --expected-frames expected_frames
//   --reference tests/fixtures/reference --modules node_modules --screens docs/screens
// Exit 0: no mismatch; 1: a mismatch or an error; 77: skipped (no Chromium here).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    page: { type: 'string' },
    'expected-frames': { type: 'string' },
    reference: { type: 'string' },
    modules: { type: 'string' },
    screens: { type: 'string' },
  },
});
for (const name of ['page', 'expected-frames', 'reference', 'modules', 'screens']) {
  if (!args[name]) fatal(`--${name} is required`);
}

function fatal(message) {
  console.error(`page_test: ${message}`);
  process.exit(1);
}

// Each step presses one key (by its browser name) that the program must read as the PC key
// of that name in pc-scancodes.tsv; the screen is compared once the program waits again.
const steps = [
  { name: 'intro' },
  { name: 'main menu', press: 'Space', pcKey: 'Space', screenshot: 'main-menu.png' },
  { name: 'main menu, bar on the reviews', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'review list', press: 'Enter', pcKey: 'Enter' },
  { name: 'review list, second review', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'review', press: 'Enter', pcKey: 'Enter', screenshot: 'review.png' },
  { name: 'review, a line down', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'review, a page down', press: 'PageDown', pcKey: 'PgDn' },
  { name: 'review, its end', press: 'End', pcKey: 'End' },
  { name: 'back in the review list', press: 'Escape', pcKey: 'Escape' },
  { name: 'back in the main menu', press: 'Escape', pcKey: 'Escape' },
  { name: 'main menu, bar on the boards', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'board list', press: 'Enter', pcKey: 'Enter' },
  { name: 'board list, bar wrapped to the last board', press: 'ArrowUp', pcKey: 'Up' },
  { name: 'advertisement with blinking cells', press: 'Enter', pcKey: 'Enter', blinks: true },
  { name: 'back in the board list', press: 'Escape', pcKey: 'Escape' },
  { name: 'back in the main menu, again', press: 'Escape', pcKey: 'Escape' },
  { name: 'ended', press: 'Escape', pcKey: 'Escape', ends: true },
];

const stepTimeoutMs = 15000;

// ---- Reference tables -------------------------------------------------------------------

function tsvRows(file) {
  const lines = readFileSync(join(args.reference, file), 'utf8').split('\n');
  const rows = lines.filter((line) => line.length > 0 && !line.startsWith('#'));
  const header = rows[0].split('\t');
  return rows.slice(1).map((line) => Object.fromEntries(line.split('\t').map((v, i) => [header[i], v])));
}

const glyphs = tsvRows('cp437.tsv').map((row) => String.fromCodePoint(parseInt(row.unicode.slice(2), 16)));
const palette = tsvRows('vga-palette.tsv').map((row) => row.hex.toLowerCase());
const pcKeys = new Map(tsvRows('pc-scancodes.tsv').map((row) => {
  const bytes = row.bytes.split(' ').map(Number);
  return [row.key, bytes.length === 1 ? [bytes[0], 0] : bytes];
}));
if (glyphs.length !== 256 || palette.length !== 16) fatal('the reference tables look wrong');

// 0 and 255 are blank cells; a terminal may hold an erased cell as nothing at all.
function blankAsSpace(text) { return text === '' || text === '\u00a0' ? ' ' : text; }

function expectedCells(frame) {
  const cells = [];
  for (let i = 0; i < 2000; ++i) {
    const character = parseInt(frame.cells.substr(i * 4, 2), 16);
    const attribute = parseInt(frame.cells.substr(i * 4 + 2, 2), 16);
    cells.push({
      glyph: blankAsSpace(glyphs[character]),
      fg: palette[attribute & 15],
      bg: palette[(attribute >> 4) & 7],
      blink: (attribute & 0x80) !== 0,
    });
  }
  return cells;
}

// ---- The page ---------------------------------------------------------------------------

function findChromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

// In the page: the terminal's screen, each cell's glyph and colours resolved the way they are
// drawn (24-bit, a theme colour, or the theme's default), and the cursor. Null unless the
// program waits and the terminal has taken in all it was given.
function readScreen(condition) {
  const { terminal, state, record } = window.glimmerquarter;
  const ready = {
    intro: () => state.suspended && record.waits.length >= 4 && record.waits.at(-1) === 'delay',
    key: () => state.suspended && record.waits.at(-1) === 'key' && state.keysAtLastWait === condition.keys,
    ended: () => state.ended,
  }[condition.kind];
  if (state.failed !== null) return { failed: state.failed };
  if (!ready() || state.parsed !== state.written) return null;

  const theme = terminal.options.theme;
  const ansiNames = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const themeColour = (index) => (index < 8 ? theme[ansiNames[index]]
    : theme['bright' + ansiNames[index - 8][0].toUpperCase() + ansiNames[index - 8].slice(1)]);
  const hex = (value) => '#' + value.toString(16).padStart(6, '0');
  const colour = (isRgb, isPalette, value, fallback) =>
    (isRgb ? hex(value) : isPalette ? (value < 16 ? themeColour(value) : `palette ${value}`) : fallback).toLowerCase();

  const buffer = terminal.buffer.active;
  const cell = buffer.getNullCell();
  const cells = [];
  for (let y = 0; y < 25; ++y) {
    const line = buffer.getLine(buffer.viewportY + y);
    for (let x = 0; x < 80; ++x) {
      line.getCell(x, cell);
      cells.push({
        glyph: cell.getChars(),
        width: cell.getWidth(),
        fg: colour(cell.isFgRGB(), cell.isFgPalette(), cell.getFgColor(), theme.foreground),
        bg: colour(cell.isBgRGB(), cell.isBgPalette(), cell.getBgColor(), theme.background),
        blink: cell.isBlink() !== 0,
      });
    }
  }
  return {
    wait: record.waits.length - 1,
    cursor: [buffer.cursorX + 1, buffer.cursorY + 1],
    rows: terminal.rows,
    cols: terminal.cols,
    cells: cells,
  };
}

async function screenWhen(page, condition) {
  const handle = await page.waitForFunction(readScreen, condition, { timeout: stepTimeoutMs, polling: 10 });
  const screen = await handle.jsonValue();
  if (screen.failed) throw new Error(`the program failed: ${screen.failed}`);
  return screen;
}

function compare(stepName, expectedFrame, screen) {
  const problems = [];
  if (screen.rows !== 25 || screen.cols !== 80) problems.push(`terminal is ${screen.cols}x${screen.rows}`);
  const expected = expectedCells(expectedFrame);
  for (let i = 0; i < 2000; ++i) {
    const want = expected[i];
    const got = screen.cells[i];
    const where = `row ${Math.floor(i / 80) + 1}, column ${(i % 80) + 1}`;
    const gotGlyph = blankAsSpace(got.glyph);
    if (gotGlyph !== want.glyph || got.width !== 1) {
      problems.push(`${where}: glyph ${JSON.stringify(gotGlyph)} (width ${got.width}), expected ${JSON.stringify(want.glyph)}`);
    }
    // A blank cell shows neither foreground nor blink: only its background must match.
    if (want.glyph !== ' ' && got.fg !== want.fg) problems.push(`${where}: foreground ${got.fg}, expected ${want.fg}`);
    if (got.bg !== want.bg) problems.push(`${where}: background ${got.bg}, expected ${want.bg}`);
    if (want.glyph !== ' ' && got.blink !== want.blink) problems.push(`${where}: blink ${got.blink}, expected ${want.blink}`);
  }
  const [column, row] = expectedFrame.cursor;
  if (screen.cursor[0] !== column || screen.cursor[1] !== row) {
    problems.push(`cursor at ${screen.cursor}, expected ${column},${row}`);
  }
  return problems.map((problem) => `${stepName}: ${problem}`);
}

// ---- The run ----------------------------------------------------------------------------

const chromiumPath = findChromium();
if (chromiumPath === null) {
  console.log('SKIPPED: no chromium on PATH (apt-get install chromium); the web page was not tested');
  process.exit(77);
}
if (!existsSync(args.page)) fatal(`${args.page} is missing: build it with make web`);

const require = createRequire(join(resolve(args.modules), 'noop.js'));
const { chromium } = require('playwright-core');

const browser = await chromium.launch({ executablePath: chromiumPath });
const errors = [];
let screens = [];
let record = null;
let measured = null;
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  const pageUrl = pathToFileURL(resolve(args.page)).href;
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (request.url() !== pageUrl) errors.push(`request left the page: ${request.url()}`);
  });
  await page.goto(pageUrl);
  mkdirSync(args.screens, { recursive: true });

  let keysPressed = 0;
  for (const step of steps) {
    if (step.press) {
      await page.keyboard.press(step.press);
      ++keysPressed;
    }
    const condition = step.ends ? { kind: 'ended' } : step.press ? { kind: 'key', keys: keysPressed } : { kind: 'intro' };
    const screen = await screenWhen(page, condition);
    screens.push({ step, screen });
    if (step.screenshot) await page.screenshot({ path: join(args.screens, step.screenshot) });
  }
  const status = await page.evaluate(() => {
    const line = document.getElementById('status');
    return line.hidden ? null : line.textContent;
  });
  if (status === null || !/ended/i.test(status) || !/reload/i.test(status)) {
    errors.push(`after Escape the line under the screen reads ${JSON.stringify(status)}`);
  }
  record = await page.evaluate(() => window.glimmerquarter.record);
  measured = await page.evaluate(() => ({
    firstFrameMs: window.glimmerquarter.state.firstFrameMs,
    renderer: window.glimmerquarter.state.renderer,
  }));
} catch (error) {
  errors.push(String(error.stack || error));
} finally {
  await browser.close();
}

if (record !== null) {
  // The keys the page's program read must be the PC keys that were pressed, in order.
  const wanted = steps.filter((step) => step.pcKey).map((step) => pcKeys.get(step.pcKey));
  const read = record.keys.map(([character, scanCode]) => [character, scanCode]);
  if (JSON.stringify(read) !== JSON.stringify(wanted)) {
    errors.push(`keys read ${JSON.stringify(read)}, expected ${JSON.stringify(wanted)}`);
  }

  const keyArgs = record.keys.map(([character, scanCode, ms]) => `${character},${scanCode},${ms}`);
  const native = JSON.parse(execFileSync(args['expected-frames'], [record.seed, ...keyArgs], {
    encoding: 'utf8', maxBuffer: 1 << 28,
  }));
  const nativeKinds = native.waits.map((wait) => wait.kind);
  if (JSON.stringify(nativeKinds) !== JSON.stringify(record.waits)) {
    errors.push(`the page waited ${record.waits.length} times (${record.waits.filter((k) => k === 'key').length} ` +
      `for keys), the native program ${nativeKinds.length} times: the replay went another way`);
  }
  if (native.exit_code !== 0) errors.push(`the native program ended with ${native.exit_code}, expected 0`);

  let mismatches = 0;
  for (const { step, screen } of screens) {
    const frame = step.ends ? native.final : native.waits[screen.wait];
    if (!frame) {
      errors.push(`${step.name}: the native program has no screen for wait ${screen.wait}`);
      continue;
    }
    const problems = compare(step.name, frame, screen);
    if (step.blinks && !screen.cells.some((cell) => cell.blink)) problems.push(`${step.name}: nothing blinks`);
    mismatches += problems.length;
    errors.push(...problems.slice(0, 10));
    if (problems.length > 10) errors.push(`${step.name}: ... ${problems.length - 10} more`);
  }
  console.log(`compared ${screens.length} screens (${screens.length * 2000} cells) with the native program: ` +
    `${mismatches} mismatches`);
}

const pageBytes = existsSync(args.page) ? statSync(args.page).size : 0;
console.log(`page: ${pageBytes} bytes (${(pageBytes / 1024).toFixed(0)} KiB); renderer: ${measured?.renderer}; ` +
  `first frame drawn ${measured?.firstFrameMs?.toFixed(0)} ms after navigation`);
for (const error of errors) console.error(error);
process.exit(errors.length > 0 ? 1 : 0);
