// The magazine's web page in headless Chromium, by keyboard: load it, watch the intro, press a
// key, walk the main menu, read a review to its end, open an advertisement, go back, leave
// with Escape. At every step the screen the page drew is compared cell by cell (glyph,
// colours, blink, cursor) with what the native program showed at the same wait for the same
// keys on the script device (expected_frames replays the page's record of the reading); on
// the review and the advertisement the pixels on screen are compared too, and the
// advertisement's cells and the cursor must be seen blinking. Saves screenshots of the main
// menu and of a review.
//
// node page_test.mjs --page PAGE --expected-frames EXPECTED_FRAMES --reference DIR
//   --modules NODE_MODULES --screens docs/screens
// Exit 0: no mismatch; 1: a mismatch or an error; 77: skipped (no Chromium here).

import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

import {
  blinkColours, compareCells, comparePixels, decodePng, launchChromium, nativeReplay,
  pageUrl, references, screenGeometry, screenWhen, testArgs, watch,
} from './page_harness.mjs';

const args = testArgs({ screens: { type: 'string' } });
if (!args.screens) throw new Error('--screens is required');
const tables = references(args);

// Each step presses one key (by its browser name) that the program must read as the PC key
// of that name in pc-scancodes.tsv; the screen is compared once the program waits again.
const steps = [
  { name: 'intro' },
  { name: 'main menu', press: 'Space', pcKey: 'Space', screenshot: 'main-menu.png' },
  { name: 'main menu, bar on the reviews', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'review list', press: 'Enter', pcKey: 'Enter' },
  { name: 'review list, second review', press: 'ArrowDown', pcKey: 'Down' },
  { name: 'review', press: 'Enter', pcKey: 'Enter', screenshot: 'review.png', pixels: true },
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

const browser = await launchChromium(args.modules);
const errors = [];
const screens = [];
let record = null;
let measured = null;
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  watch(page, args, errors);
  await page.goto(pageUrl(args));
  mkdirSync(args.screens, { recursive: true });

  let pressed = 0;
  for (const step of steps) {
    if (step.press) {
      await page.keyboard.press(step.press);
      ++pressed;
    }
    const condition = step.ends ? { kind: 'ended' } : step.press ? { kind: 'key', keys: pressed } : { kind: 'intro' };
    const screen = await screenWhen(page, condition);
    const entry = { step, screen };
    if (step.pixels) {
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      // Still for the shot: blinking and the cursor in their visible phase.
      await page.emulateMedia({ reducedMotion: 'reduce' });
      entry.png = decodePng(await page.screenshot());
      entry.geometry = await screenGeometry(page);
      await page.emulateMedia({ reducedMotion: 'no-preference' });
    }
    if (step.blinks) entry.blink = true;
    screens.push(entry);
    if (step.screenshot) await page.screenshot({ path: join(args.screens, step.screenshot) });
  }
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  if (!/ended/i.test(status) || !/reload/i.test(status)) {
    errors.push(`after Escape the line under the screen reads ${JSON.stringify(status)}`);
  }
  record = await page.evaluate(() => window.glimmerquarter.record);
  measured = await page.evaluate(() => ({
    firstFrameMs: window.glimmerquarter.state.firstFrameMs,
    renderer: window.glimmerquarter.state.renderer,
  }));

  // The advertisement again, to watch it blink: its cells and the cursor take two colours.
  const native = nativeReplay(args, record);
  const ad = screens.find((entry) => entry.blink);
  const adFrame = native.waits[ad.screen.wait];
  if (adFrame) {
    const again = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    watch(again, args, errors);
    await again.goto(pageUrl(args));
    await screenWhen(again, { kind: 'intro' });
    const keys = ['Space', 'ArrowDown', 'ArrowDown', 'Enter', 'ArrowUp', 'Enter'];
    for (let i = 0; i < keys.length; ++i) {
      await again.keyboard.press(keys[i]);
      await screenWhen(again, { kind: 'key', keys: i + 1 });
    }
    const seen = await blinkColours(again, tables, adFrame, 1200);
    if (!seen.blinking || seen.blinking.length !== 2) errors.push(`the advertisement's blinking cell showed ${JSON.stringify(seen.blinking)}`);
    if (seen.cursor.length !== 2) errors.push(`the cursor showed ${JSON.stringify(seen.cursor)} in 1.2 s: it does not blink`);
    await again.close();
  }

  const wanted = steps.filter((step) => step.pcKey).map((step) => tables.pcKeys.get(step.pcKey));
  const read = record.keys.map(([character, scanCode]) => [character, scanCode]);
  if (JSON.stringify(read) !== JSON.stringify(wanted)) {
    errors.push(`keys read ${JSON.stringify(read)}, expected ${JSON.stringify(wanted)}`);
  }
  const nativeKinds = native.waits.map((wait) => wait.kind);
  if (JSON.stringify(nativeKinds) !== JSON.stringify(record.waits)) {
    errors.push(`the page waited ${record.waits.length} times, the native program ${nativeKinds.length} times: the replay went another way`);
  }
  if (native.exit_code !== 0) errors.push(`the native program ended with ${native.exit_code}, expected 0`);

  let mismatches = 0;
  for (const { step, screen, png, geometry } of screens) {
    const frame = step.ends ? native.final : native.waits[screen.wait];
    if (!frame) {
      errors.push(`${step.name}: the native program has no screen for wait ${screen.wait}`);
      continue;
    }
    const problems = compareCells(step.name, frame, screen);
    if (png) problems.push(...comparePixels(`${step.name} (pixels)`, tables, frame, png, geometry));
    const blinks = Array.from({ length: 2000 }, (_, i) => parseInt(screen.cells.substr(i * 4 + 2, 2), 16) & 0x80);
    if (step.blinks && !blinks.some(Boolean)) problems.push(`${step.name}: nothing blinks`);
    mismatches += problems.length;
    errors.push(...problems.slice(0, 10));
    if (problems.length > 10) errors.push(`${step.name}: ... ${problems.length - 10} more`);
  }
  console.log(`compared ${screens.length} screens (${screens.length * 2000} cells) with the native program: ` +
    `${mismatches} mismatches`);
} catch (error) {
  errors.push(String(error.stack || error));
} finally {
  await browser.close();
}

const pageBytes = statSync(args.page).size;
console.log(`page: ${pageBytes} bytes (${(pageBytes / 1024).toFixed(0)} KiB); renderer: ${measured?.renderer}; ` +
  `first frame on screen ${measured?.firstFrameMs?.toFixed(0)} ms after navigation`);
for (const error of errors) console.error(error);
process.exit(errors.length > 0 ? 1 : 0);
