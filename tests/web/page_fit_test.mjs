// The page fits every screen: phones upright and on their side, small and large desktops, at
// device scales 1, 1.5 and 2. In each, the main menu must lie wholly inside the viewport with
// no scrollbar, in cells of whole device pixels as large as fit (wherever 1x fits),
// and its pixels, read back from a screenshot, must be the native program's frame for the
// same keys drawn with the PC's font (sampled glyph pixels exactly; smoothed screens at the
// centres of one-coloured areas). A desktop window resized smaller and larger refits at once.
// Saves the phone and desktop shots in docs/screens/web/.
//
// node page_fit_test.mjs --page PAGE --expected-frames EXPECTED_FRAMES --reference DIR
//   --modules NODE_MODULES --screens docs/screens/web
// Exit 0: all fit and match; 1: a problem; 77: skipped (no Chromium here).

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  compareCells, comparePixels, decodePng, launchChromium, nativeReplay, pageUrl, references,
  screenGeometry, screenWhen, testArgs, watch,
} from './page_harness.mjs';

const args = testArgs({ screens: { type: 'string' } });
if (!args.screens) throw new Error('--screens is required');
const tables = references(args);

const viewports = [
  { width: 390, height: 844, phone: true, shot: 'phone-portrait.png' },
  { width: 844, height: 390, phone: true, shot: 'phone-landscape.png' },
  { width: 800, height: 600 },
  { width: 1280, height: 800, shot: 'desktop.png' },
  { width: 1920, height: 1080 },
];
const ratios = [1, 1.5, 2];
// The shots are taken at the scale such a device has.
const shotRatio = (viewport) => (viewport.phone ? 2 : 1);

const browser = await launchChromium(args.modules);
const errors = [];
let checked = 0;
try {
  mkdirSync(args.screens, { recursive: true });
  for (const viewport of viewports) {
    for (const ratio of ratios) {
      const name = `${viewport.width}x${viewport.height} at ${ratio}`;
      const context = await browser.newContext({
        viewport: { width: viewport.width, height: viewport.height },
        deviceScaleFactor: ratio,
        isMobile: Boolean(viewport.phone),
        hasTouch: Boolean(viewport.phone),
        reducedMotion: 'reduce',
      });
      const page = await context.newPage();
      watch(page, args, errors);
      await page.goto(pageUrl(args));
      await screenWhen(page, { kind: 'intro' });
      await page.keyboard.press('Space');
      const screen = await screenWhen(page, { kind: 'key', keys: 1 });
      // Pixels are compared once they are surely on screen.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const png = await page.screenshot();
      const geometry = await screenGeometry(page);
      const record = await page.evaluate(() => window.glimmerquarter.record);
      const keyStripShown = await page.evaluate(() => !document.getElementById('keys').hidden);
      if (viewport.shot && ratio === shotRatio(viewport)) {
        writeFileSync(join(args.screens, viewport.shot), png);
        if (viewport.phone && viewport.height > viewport.width) {
          const strip = await page.locator('#keys').screenshot();
          writeFileSync(join(args.screens, 'key-strip.png'), strip);
        }
      }
      // A window made smaller, then larger, refits at once: no scrollbar until a key.
      const refits = [];
      if (viewport.shot === 'desktop.png' && ratio === 1) {
        for (const size of [{ width: 700, height: 450 }, { width: 1600, height: 1000 }]) {
          await page.setViewportSize(size);
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          refits.push({ size, geometry: await screenGeometry(page) });
        }
      }
      await context.close();

      const problems = [];
      for (const { size, geometry: r } of refits) {
        const where = `${name}, resized to ${size.width}x${size.height}`;
        if (r.left < 0 || r.top < 0 || r.left + r.width > size.width + 0.01 || r.top + r.height > size.height + 0.01 ||
            r.scrollWidth > size.width || r.scrollHeight > size.height) {
          problems.push(`${where}: the screen (${r.left},${r.top} ${r.width}x${r.height}) or the page does not fit`);
        }
        const possible = Math.min(r.stageWidth / 720, r.stageHeight / 400);
        if (r.width / 720 < 0.8 * possible - 0.02) problems.push(`${where}: drawn at ${(r.width / 720).toFixed(3)}x where ${possible.toFixed(3)}x fits`);
      }
      const g = geometry;
      if (g.left < 0 || g.top < 0 || g.left + g.width > g.viewportWidth + 0.01 || g.top + g.height > g.viewportHeight + 0.01) {
        problems.push(`${name}: the screen (${g.left},${g.top} ${g.width}x${g.height}) is not inside the viewport ${g.viewportWidth}x${g.viewportHeight}`);
      }
      if (g.scrollWidth > g.viewportWidth || g.scrollHeight > g.viewportHeight ||
          g.bodyScrollWidth > g.viewportWidth || g.bodyScrollHeight > g.viewportHeight) {
        problems.push(`${name}: the page scrolls (${g.scrollWidth}x${g.scrollHeight} in ${g.viewportWidth}x${g.viewportHeight})`);
      }
      // Cells of whole device pixels wherever 1x fits, and as large as fits within a fifth
      // (the page gives up a little size for a whole number of device pixels per font pixel).
      const cellX = g.width * g.ratio / 80;
      const cellY = g.height * g.ratio / 25;
      const possible = Math.min(g.stageWidth * g.ratio / 720, g.stageHeight * g.ratio / 400);
      const used = g.width * g.ratio / 720;
      if (possible >= 1 && (Math.abs(cellX - Math.round(cellX)) > 0.01 || Math.abs(cellY - Math.round(cellY)) > 0.01)) {
        problems.push(`${name}: cells of ${cellX}x${cellY} device pixels, not whole`);
      }
      if (used > possible + 1e-6 || used < 0.8 * possible - 0.02) {
        problems.push(`${name}: drawn at ${used.toFixed(3)}x where ${possible.toFixed(3)}x fits`);
      }
      if (g.stageHeight < 0.5 * g.viewportHeight && g.stageWidth < 0.5 * g.viewportWidth) {
        problems.push(`${name}: the controls leave the screen ${g.stageWidth}x${g.stageHeight}`);
      }
      const devicePixelsPerFontPixel = used;
      if (keyStripShown !== Boolean(viewport.phone)) {
        problems.push(`${name}: the key strip is ${keyStripShown ? 'shown' : 'hidden'} on a ${viewport.phone ? 'touch' : 'desktop'} screen`);
      }
      const native = nativeReplay(args, record);
      const frame = native.waits[screen.wait];
      if (!frame) {
        problems.push(`${name}: the native program has no screen for wait ${screen.wait}`);
      } else {
        problems.push(...compareCells(name, frame, screen));
        problems.push(...comparePixels(name, tables, frame, decodePng(png), geometry));
      }
      errors.push(...problems.slice(0, 8));
      if (problems.length > 8) errors.push(`${name}: ... ${problems.length - 8} more`);
      console.log(`${name}: ${devicePixelsPerFontPixel.toFixed(3)} device pixels per font pixel, ` +
        `${problems.length} problems`);
      ++checked;
    }
  }
} catch (error) {
  errors.push(String(error.stack || error));
} finally {
  await browser.close();
}

console.log(`checked ${checked} of ${viewports.length * ratios.length} screens`);
for (const error of errors) console.error(error);
process.exit(errors.length > 0 ? 1 : 0);
