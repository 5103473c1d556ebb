// How big the web page is and how long it takes from navigation to the first frame drawn on
// its screen, in headless Chromium, over a number of fresh loads.
//
// node page_load.mjs --page glimmerquarter.html --modules node_modules [--loads 20]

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
  },
});
if (!args.page || !args.modules) {
  console.error('usage: node page_load.mjs --page PAGE --modules NODE_MODULES [--loads N]');
  process.exit(2);
}

const chromiumPath = (process.env.PATH || '').split(delimiter).map((dir) => join(dir, 'chromium'))
  .find((path) => existsSync(path));
if (!chromiumPath) {
  console.error('no chromium on PATH');
  process.exit(1);
}
const { chromium } = createRequire(join(resolve(args.modules), 'noop.js'))('playwright-core');

const browser = await chromium.launch({ executablePath: chromiumPath });
const samples = [];
try {
  for (let i = 0; i < Number(args.loads); ++i) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const page = await context.newPage();
    await page.goto(pathToFileURL(resolve(args.page)).href);
    const handle = await page.waitForFunction(() => window.glimmerquarter?.state.firstFrameMs ?? null);
    samples.push({
      firstFrameMs: await handle.jsonValue(),
      renderer: await page.evaluate(() => window.glimmerquarter.state.renderer),
    });
    await context.close();
  }
} finally {
  await browser.close();
}

const times = samples.map((s) => s.firstFrameMs).sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
const bytes = statSync(args.page).size;
console.log(`page size: ${bytes} bytes (${(bytes / 1024).toFixed(0)} KiB)`);
console.log(`navigation to first frame over ${times.length} loads (${samples[0].renderer} renderer): ` +
  `median ${at(0.5).toFixed(0)} ms, min ${times[0].toFixed(0)} ms, p90 ${at(0.9).toFixed(0)} ms, ` +
  `max ${times.at(-1).toFixed(0)} ms`);
