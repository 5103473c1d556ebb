// The web page's size and speed in headless Chromium, over fresh loads: navigation to the
// first frame's pixels on screen, a review's separator animation (Enter to the article's
// last frame on screen), a key in the article (ArrowDown to its frame on screen) and the main
// thread's busy time per second while the main menu sits idle (its cursor blinking). Run
// with WebGL and the GPU turned off (the software path of VMs, remote desktops and
// blocklisted GPUs), and with Chromium's defaults (SwiftShader's software GL here).
//
// node page_load.mjs --page glimmerquarter.html --modules node_modules [--loads 20]
//   [--compare OTHER_PAGE]   the same figures for another build of the page
//
// The timings use only what every build of the page exposes (window.glimmerquarter.state
// and .record), so an older page can be measured beside this one.

import { existsSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    page: { type: 'string' },
    modules: { type: 'string' },
    loads: { type: 'string', default: '20' },
    compare: { type: 'string' },
  },
});
if (!args.page || !args.modules) {
  console.error('usage: node page_load.mjs --page PAGE --modules NODE_MODULES [--loads N] [--compare PAGE]');
  process.exit(2);
}

const chromiumPath = (process.env.PATH || '').split(delimiter).map((dir) => join(dir, 'chromium'))
  .find((path) => existsSync(path));
if (!chromiumPath) {
  console.error('no chromium on PATH');
  process.exit(1);
}
const { chromium } = createRequire(join(resolve(args.modules), 'noop.js'))('playwright-core');

const modes = [
  { name: 'no WebGL, no GPU', flags: ['--disable-gpu', '--disable-webgl'] },
  { name: 'Chromium defaults (SwiftShader)', flags: [] },
];

// In the page: resolves with the time once the program waits for a key, every key given to
// it read, and the frame it drew is on screen.
function settledOnScreen() {
  return new Promise((done) => {
    const { state, record } = window.glimmerquarter;
    const check = () => {
      const waiting = state.suspended && record.waits.at(-1) === 'key' &&
        state.keysAtLastWait === record.keys.length;
      if (!waiting) { setTimeout(check, 1); return; }
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now());
        channel.port2.postMessage(null);
      });
    };
    check();
  });
}

async function press(page, key) {
  await page.evaluate(() => {
    window.gqPressedAt = null;
    window.addEventListener('keydown', () => { window.gqPressedAt ??= performance.now(); }, { capture: true, once: true });
  });
  await page.keyboard.press(key);
  const end = await page.evaluate(settledOnScreen);
  return end - await page.evaluate(() => window.gqPressedAt);
}

async function measure(pagePath, mode) {
  const browser = await chromium.launch({ executablePath: chromiumPath, args: mode.flags });
  const samples = { firstFrame: [], separator: [], key: [], idleBusy: [] };
  let renderer = null;
  try {
    for (let i = 0; i < Number(args.loads); ++i) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await page.goto(pathToFileURL(resolve(pagePath)).href);
      const first = await page.waitForFunction(() => window.glimmerquarter?.state.firstFrameMs ?? null);
      samples.firstFrame.push(await first.jsonValue());
      renderer = await page.evaluate(() => window.glimmerquarter.state.renderer);
      await page.waitForFunction(() => window.glimmerquarter.record.waits.length >= 4);
      await press(page, 'Space');
      // Idle: the main menu waits; only the cursor blinks.
      await cdp.send('Performance.enable');
      const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
      const before = await busy();
      await page.waitForTimeout(2000);
      samples.idleBusy.push((await busy() - before) / 2 * 1000);
      await press(page, 'ArrowDown');
      await press(page, 'Enter');
      samples.separator.push(await press(page, 'Enter'));
      samples.key.push(await press(page, 'ArrowDown'));
      await context.close();
    }
  } finally {
    await browser.close();
  }
  return { renderer, samples };
}

function summary(values, unit) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(0)} ${unit} (min ${sorted[0].toFixed(0)}, p90 ${at(0.9).toFixed(0)}, max ${sorted.at(-1).toFixed(0)})`;
}

for (const pagePath of [args.page, args.compare].filter(Boolean)) {
  const bytes = statSync(pagePath).size;
  console.log(`${pagePath}: ${bytes} bytes (${(bytes / 1024).toFixed(0)} KiB)`);
  for (const mode of modes) {
    const { renderer, samples } = await measure(pagePath, mode);
    console.log(`  ${mode.name}, ${renderer} renderer, ${args.loads} loads:`);
    console.log(`    navigation to first frame on screen: ${summary(samples.firstFrame, 'ms')}`);
    console.log(`    separator animation, Enter to the article on screen: ${summary(samples.separator, 'ms')}`);
    console.log(`    a key in the article to its frame on screen: ${summary(samples.key, 'ms')}`);
    console.log(`    main thread busy while idle: ${summary(samples.idleBusy, 'ms/s')}`);
  }
}
