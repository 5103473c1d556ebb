// The page for screen readers, for readers who want stillness, alongside the browser's own
// keys, and under a flood of input:
// - the accessibility tree holds the screen's text, the item under the bar in a live region
//   that follows it, an article's visible lines and a live end line; every control is named;
// - with reduced motion (the system's or the page's switch) nothing blinks, and the intro
//   still runs;
// - the browser's keys (reload, close, zoom, fullscreen) are left to the browser: the page
//   does not take them, and in a real browser window (Xvfb) F5, Ctrl+R and Ctrl+Shift+R reload
//   it, before and after the magazine ends; Ctrl+\ ends it like Ctrl+Break;
// - a browser without WebAssembly is told so; the page's policy refuses forms and base
//   addresses;
// - a flood of keys and a 10 MB paste leave the page's memory flat and the keys in order.
//
// node page_access_test.mjs --page PAGE --expected-frames EXPECTED_FRAMES --reference DIR
//   --modules NODE_MODULES
// Exit 0: all hold; 1: one does not; 77: skipped (no Chromium here).

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';

import {
  blinkColours, columns, launchChromium, nativeReplay, pageUrl, references, screenWhen, testArgs,
  watch,
} from './page_harness.mjs';

const args = testArgs();
const tables = references(args);
const errors = [];
const check = (ok, message) => { if (!ok) errors.push(message); };

// The text a screen reader should find for a frame's row: code page 437 as Unicode, with
// the box-drawing, block and shading characters and the small dots (the art) read as blanks.
const cp437 = readFileSync(join(args.reference, 'cp437.tsv'), 'utf8').split('\n')
  .filter((line) => /^\d/.test(line)).map((line) => String.fromCodePoint(parseInt(line.split('\t')[1].slice(2), 16)));
function rowText(frame, row) {
  let text = '';
  for (let column = 0; column < columns; ++column) {
    const code = parseInt(frame.cells.substr(((row - 1) * columns + column) * 4, 2), 16);
    const art = (code >= 0xb0 && code <= 0xdf) || code === 0xf9 || code === 0xfa || code === 0xfe;
    text += art || code === 0 || code === 0xff ? ' ' : cp437[code];
  }
  return text.replace(/\s+/g, ' ').trim();
}

async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const property = (node, name) => node.properties?.find((p) => p.name === name)?.value?.value;
  return nodes.filter((node) => !node.ignored).map((node) => ({
    role: node.role?.value, name: node.name?.value ?? '', live: property(node, 'live'),
  }));
}

const settle = (page) => screenWhen(page, { kind: 'settled' });
const browser = await launchChromium(args.modules);
try {
  // ---- Screen reader ---------------------------------------------------------------------
  {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    watch(page, args, errors);
    await page.goto(pageUrl(args));
    await screenWhen(page, { kind: 'intro' });
    await page.keyboard.press('Space');
    const menu = await settle(page);
    let tree = await axTree(page);
    const texts = new Set(tree.filter((n) => n.role === 'StaticText' || n.role === 'paragraph').map((n) => n.name));
    for (const label of ['Introduction', 'Ware Reviews', 'ZoK Releases', 'Credits']) {
      check([...texts].some((text) => text.includes(label)), `main menu: "${label}" is not in the accessibility tree`);
    }
    const announced = async () => page.evaluate(() => document.getElementById('announce').textContent);
    check(await announced() === 'Introduction, 1 of 4', `main menu: the bar's item reads ${JSON.stringify(await announced())}`);
    await page.keyboard.press('ArrowDown');
    await settle(page);
    check(await announced() === 'Ware Reviews, 2 of 4', `bar moved down: the live region reads ${JSON.stringify(await announced())}`);
    tree = await axTree(page);
    check(tree.filter((n) => n.role === 'status' && n.live === 'polite').length === 2,
      'the bar\'s item and the end line are not both polite live regions (status) in the tree');
    const barLine = await page.locator('#announce').ariaSnapshot();
    check(barLine === '- status: Ware Reviews, 2 of 4', `the bar's live region reads ${JSON.stringify(barLine)}`);
    for (const node of tree.filter((n) => n.role === 'button')) check(node.name.trim() !== '', 'a button without a name');
    check(tree.some((n) => n.role === 'application' && /Glimmerquarter/.test(n.name)), 'the screen is not a named application');

    // An article: each visible line of it is readable.
    await page.keyboard.press('Enter');
    await settle(page);
    await page.keyboard.press('Enter');
    const article = await settle(page);
    await page.keyboard.press('PageDown');
    const scrolled = await settle(page);
    const record = await page.evaluate(() => window.glimmerquarter.record);
    const native = nativeReplay(args, record);
    const frame = native.waits[scrolled.wait];
    tree = await axTree(page);
    const lines = new Set(tree.filter((n) => n.role === 'paragraph' || n.role === 'StaticText').map((n) => n.name));
    let readable = 0;
    for (let row = 1; row <= 25; ++row) {
      const text = rowText(frame, row);
      if (text === '') continue;
      ++readable;
      check(lines.has(text), `article, row ${row}: ${JSON.stringify(text)} is not in the accessibility tree`);
    }
    check(readable >= 15, `the article shows only ${readable} lines of text`);
    check(article.cells !== scrolled.cells, 'Page Down did not scroll the article');

    // The end line is live and says how to go on.
    for (const key of ['Escape', 'Escape']) { await page.keyboard.press(key); await settle(page); }
    await page.keyboard.press('Escape');
    await screenWhen(page, { kind: 'ended' });
    const endLine = await page.locator('#status').ariaSnapshot();
    check(/^- status: .*The magazine has ended/.test(endLine), `the end line reads ${JSON.stringify(endLine)} to a screen reader`);
    check(menu.menu !== null, 'the main menu was not described to the page');
    await page.close();
  }

  // ---- Reduced motion ---------------------------------------------------------------------
  const toAdvertisement = ['Space', 'ArrowDown', 'ArrowDown', 'Enter', 'ArrowUp', 'Enter'];
  for (const how of ['system', 'switch']) {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 720 }, reducedMotion: how === 'system' ? 'reduce' : 'no-preference',
    });
    const page = await context.newPage();
    watch(page, args, errors);
    await page.goto(pageUrl(args));
    await screenWhen(page, { kind: 'intro' });
    const introFrames = await page.evaluate(() => new Promise((done) => {
      const before = window.glimmerquarter.state.shown;
      setTimeout(() => done(window.glimmerquarter.state.shown - before), 600);
    }));
    check(introFrames >= 3, `${how}: the intro drew ${introFrames} frames in 0.6 s: it must still run`);
    if (how === 'switch') {
      await page.getByRole('button', { name: 'Blinking on' }).click();
      check(await page.evaluate(() => window.glimmerquarter.state.still), 'the switch did not stop blinking');
      check(await page.getByRole('button', { name: 'Blinking off' }).getAttribute('aria-pressed') === 'false',
        'the switch does not say it is off');
    }
    for (const key of toAdvertisement) { await page.keyboard.press(key); await settle(page); }
    const ad = await settle(page);
    const record = await page.evaluate(() => window.glimmerquarter.record);
    const frame = nativeReplay(args, record).waits[ad.wait];
    const seen = await blinkColours(page, tables, frame, 1000);
    check(seen.blinking !== null && seen.blinking.length === 1, `${how}: a blinking cell showed ${JSON.stringify(seen.blinking)}`);
    check(seen.cursor.length === 1, `${how}: the cursor showed ${JSON.stringify(seen.cursor)}`);
    await context.close();
  }

  // ---- The browser's keys -----------------------------------------------------------------
  {
    const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    watch(page, args, errors);
    await page.goto(pageUrl(args));
    await screenWhen(page, { kind: 'intro' });
    await page.keyboard.press('Space');
    await settle(page);
    // Listens after the page's own handler: whether it took the key.
    await page.evaluate(() => {
      window.taken = [];
      window.addEventListener('keydown', (event) => window.taken.push([event.key, event.defaultPrevented]));
    });
    const browserKeys = ['F5', 'Control+r', 'Control+Shift+R', 'Control+w', 'F11', 'F12', 'Control+Minus',
      'Control+Equal', 'Control+0', 'Control+t', 'Alt+ArrowLeft', 'Control+l'];
    for (const key of browserKeys) await page.keyboard.press(key);
    const taken = await page.evaluate(() => window.taken);
    for (const [key, prevented] of taken) check(!prevented, `the page took the browser's ${key}`);
    check(taken.length >= browserKeys.length, `only ${taken.length} of the browser's keys reached the page`);
    const read = await page.evaluate(() => window.glimmerquarter.record.keys.length);
    check(read === 1, `the program read ${read - 1} of the browser's keys`);
    await page.keyboard.press('Control+Backslash');
    await screenWhen(page, { kind: 'ended' });
    check(/ended/.test(await page.evaluate(() => document.getElementById('status').textContent)), 'Ctrl+\\ did not end the magazine');
    await page.close();
  }

  // ---- Honest failures and a closed page ----------------------------------------------------
  {
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    await context.addInitScript(() => { delete window.WebAssembly; });
    const page = await context.newPage();
    await page.goto(pageUrl(args));
    await page.waitForFunction(() => document.getElementById('status').textContent !== '', null, { timeout: 5000 })
      .catch(() => {});
    const said = await page.evaluate(() => document.getElementById('status').textContent);
    check(said === 'This browser lacks WebAssembly; try a current Firefox, Chrome or Safari.',
      `without WebAssembly the page says ${JSON.stringify(said)}`);
    await context.close();
  }
  {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const left = [];
    page.on('request', (request) => { if (request.url() !== pageUrl(args)) left.push(request.url()); });
    await page.goto(pageUrl(args));
    const refused = await page.evaluate(() => new Promise((done) => {
      const directives = [];
      document.addEventListener('securitypolicyviolation', (event) => directives.push(event.effectiveDirective));
      const base = document.createElement('base');
      base.href = 'http://127.0.0.1:9/';
      document.head.appendChild(base);
      const form = document.createElement('form');
      form.action = 'http://127.0.0.1:9/sent';
      form.method = 'post';
      document.body.appendChild(form);
      form.submit();
      setTimeout(() => done(directives), 500);
    }));
    check(refused.includes('form-action'), `a form was not refused by the page's policy (${refused})`);
    check(refused.includes('base-uri'), `a base address was not refused by the page's policy (${refused})`);
    check(left.length === 0, `requests left the page: ${left}`);
    await page.close();
  }

  // ---- A flood and a paste ----------------------------------------------------------------
  {
    const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    watch(page, args, errors);
    const cdp = await page.context().newCDPSession(page);
    await page.goto(pageUrl(args));
    await screenWhen(page, { kind: 'intro' });
    for (const key of ['Space', 'ArrowDown', 'Enter']) { await page.keyboard.press(key); await settle(page); }
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    const readBefore = await page.evaluate(() => window.glimmerquarter.record.keys.length);
    // Each burst opens a review, whose separator animation keeps the program busy, and types
    // 5000 letters at it at once: faster than any program reads. The buffer keeps the first
    // 32 and drops the rest; the letters kept are read once the article waits, then Escape
    // goes back to the list for the next burst.
    const burst = (bursts) => page.evaluate(async (bursts) => {
      const { state } = window.glimmerquarter;
      const press = (key, code) => window.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true }));
      let typed = '';
      let cut = true;
      for (let i = 0; i < bursts; ++i) {
        press('Enter', 'Enter');
        typed += '\r';
        const dropped = state.droppedKeys;
        for (let j = 0; j < 5000; ++j) {
          const key = String.fromCharCode(97 + j % 26);
          typed += key;
          press(key, 'Key' + key.toUpperCase());
        }
        if (state.droppedKeys - dropped !== 5000 - 32) cut = false;
        while (!(state.suspended && window.glimmerquarter.record.waits.at(-1) === 'key' && state.keysAtLastWait === state.keysQueued)) {
          await new Promise((done) => setTimeout(done, 10));
        }
        press('Escape', 'Escape');
        typed += '\x1b';
      }
      return { typed, cut };
    }, bursts);
    const first = await burst(10);
    const middle = await heap();
    const second = await burst(20);
    const flood = { typed: first.typed + second.typed, cut: first.cut && second.cut };
    const afterFlood = await settle(page);
    const readAfterFlood = await page.evaluate(() => window.glimmerquarter.record.keys.length);
    const text = 'x'.repeat(10 * 1024 * 1024);
    await page.evaluate((pasted) => {
      const data = new DataTransfer();
      data.setData('text/plain', pasted);
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await page.waitForTimeout(200);
    const afterPaste = await settle(page);
    const readAfterPaste = await page.evaluate(() => window.glimmerquarter.record.keys.length);
    const after = await heap();
    const state = await page.evaluate(() => window.glimmerquarter.state);
    const keys = await page.evaluate(() => window.glimmerquarter.record.keys.map(([c]) => String.fromCharCode(c)).join(''));
    const readCount = keys.length - readBefore;
    const read = keys.slice(readBefore);
    // In order: what was read is the typed text with some keys left out, none moved.
    let at = 0;
    for (const key of read) at = flood.typed.indexOf(key, at) + 1 || Infinity;
    check(Number.isFinite(at) && read.length > 0, `the ${read.length} keys read are not the typed keys in order`);
    check(flood.cut, 'a burst of 5000 keys was not cut at the 32-key buffer');
    check(state.swallowedPastes === 1 && readAfterPaste === readAfterFlood && afterPaste.cells === afterFlood.cells,
      `the paste was not swallowed whole: ${readAfterPaste - readAfterFlood} keys read from it`);
    check(after - middle < 1024 * 1024, `the page's heap grew by ${((after - middle) / 1024).toFixed(0)} KiB over 100000 more keys and a paste`);
    check(readCount === 30 * 34, `${readCount} keys read from 30 bursts, expected 34 each (Enter, 32 letters, Escape)`);
    const back = await settle(page);
    check(back.menu !== null, 'Escape after the flood did not go back to the review list');
    console.log(`flood: ${flood.typed.length} keys typed, ${read.length} read, ${state.droppedKeys} dropped; ` +
      `heap ${(middle / 1024).toFixed(0)} KiB after 10 bursts, ${(after / 1024).toFixed(0)} KiB after 30 and a 10 MB paste`);
    await page.close();
  }
} catch (error) {
  errors.push(String(error.stack || error));
} finally {
  await browser.close();
}

// ---- Reloading in a real window -------------------------------------------------------------
// Headless Chromium leaves its own shortcuts out, so they are tried in a window on Xvfb with
// key events from the X server.
const onPath = (name) => (process.env.PATH || '').split(delimiter).some((dir) => dir && existsSync(join(dir, name)));
if (!onPath('Xvfb') || !onPath('xdotool')) {
  console.log('SKIPPED (part): no Xvfb or xdotool (apt-get install xvfb xdotool); reloading by F5 was not tried');
} else {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  try {
    const display = await new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (data) => { text += data; if (text.includes('\n')) resolve(':' + text.trim()); });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    const env = { ...process.env, DISPLAY: display };
    const windowed = await launchChromium(args.modules, { headless: false, env });
    try {
      const page = await windowed.newPage({ viewport: { width: 900, height: 600 } });
      await page.goto(pageUrl(args));
      await screenWhen(page, { kind: 'intro' });
      const reloads = async (key) => {
        await page.evaluate(() => { window.notReloaded = true; });
        execFileSync('xdotool', ['key', key], { env });
        await page.waitForFunction(() => window.notReloaded === undefined && window.glimmerquarter?.state.shown > 0,
          null, { timeout: 5000 }).catch(() => errors.push(`${key} did not reload the page`));
      };
      for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r']) await reloads(key);
      await screenWhen(page, { kind: 'intro' });
      execFileSync('xdotool', ['key', 'space'], { env });
      await settle(page);
      execFileSync('xdotool', ['key', 'Escape'], { env });
      await screenWhen(page, { kind: 'ended' });
      await reloads('F5');
    } finally {
      await windowed.close();
    }
  } catch (error) {
    errors.push(String(error.stack || error));
  } finally {
    xvfb.kill();
  }
}

for (const error of errors) console.error(error);
process.exit(errors.length > 0 ? 1 : 0);
