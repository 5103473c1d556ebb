// The page without a keyboard. On a phone (touch only) a tour made of taps on the screen and
// its menu items, swipes over an article and the on-screen key strip must reach the same
// screens as the same tour made with the keyboard, and every screen it reaches must be the
// native program's for the keys the page read. On a desktop, clicking menu labels with the
// mouse and the wheel over an article do the same.
//
// node page_touch_test.mjs --page PAGE --expected-frames EXPECTED_FRAMES --reference DIR
//   --modules NODE_MODULES
// Exit 0: the same screens; 1: a difference or an error; 77: skipped (no Chromium here).

import {
  columns, compareCells, launchChromium, nativeReplay, pageUrl, rows, screenGeometry, screenWhen,
  testArgs, watch,
} from './page_harness.mjs';

const args = testArgs();

// Each stop of the tour: the keys a keyboard reader presses, and what a touch reader does.
// Cells are 1-based (column, row): the main menu's labels start at column 55 on rows 19-22,
// the review list's at column 30 from row 5, the board list's on rows 18-22.
const tour = [
  { name: 'main menu', keys: ['Space'], touch: { tap: [10, 5] } },
  { name: 'review list', keys: ['ArrowDown', 'Enter'], touch: { tap: [58, 20] } },
  { name: 'second review', keys: ['ArrowDown', 'Enter'], touch: { tap: [34, 6] } },
  { name: 'review, three lines on', keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], touch: { swipe: -3 } },
  { name: 'review, a line back', keys: ['ArrowUp'], touch: { swipe: 1 } },
  { name: 'review, a page down', keys: ['PageDown'], touch: { strip: 'Page Down' } },
  { name: 'review, its end', keys: ['End'], touch: { strip: 'End' } },
  { name: 'review, its start', keys: ['Home'], touch: { strip: 'Home' } },
  { name: 'review list again', keys: ['Escape'], touch: { strip: 'Escape' } },
  { name: 'main menu again', keys: ['Escape'], touch: { strip: 'Escape' } },
  { name: 'board list', keys: ['ArrowDown', 'Enter'], touch: { tap: [60, 21] } },
  { name: 'last board advertisement', keys: ['ArrowUp', 'Enter'], touch: { tap: [50, 22] } },
  { name: 'board list again', keys: ['Escape'], touch: { strip: 'Escape' } },
  { name: 'main menu, bar moved by the strip', keys: ['Escape', 'ArrowUp'], touch: { strips: ['Escape', 'Up'] } },
  { name: 'credits', keys: ['Enter'], touch: { strip: 'Enter' } },
];

// Where a cell's centre is, in CSS pixels.
async function cellPoint(page, [column, row]) {
  const g = await screenGeometry(page);
  return [g.left + (column - 0.5) * g.width / columns, g.top + (row - 0.5) * g.height / rows];
}

// A finger on the screen's middle moved by `lines` text lines (up is negative) and lifted.
async function swipe(page, cdp, lines) {
  const g = await screenGeometry(page);
  const x = g.left + g.width / 2;
  const y0 = g.top + g.height / 2;
  const y1 = y0 + lines * g.height / rows * 1.1;
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y: y0 }] });
  for (let i = 1; i <= 8; ++i) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y: y0 + (y1 - y0) * i / 8 }] });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

async function settled(page) {
  return screenWhen(page, { kind: 'settled' });
}

const browser = await launchChromium(args.modules);
const errors = [];
try {
  // The keyboard tour, on a desktop.
  const keyboard = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  watch(keyboard, args, errors);
  await keyboard.goto(pageUrl(args));
  await screenWhen(keyboard, { kind: 'intro' });
  const byKeyboard = [];
  for (const stop of tour) {
    for (const key of stop.keys) await keyboard.keyboard.press(key);
    byKeyboard.push(await settled(keyboard));
  }

  // The same tour by touch, on a phone.
  const phone = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  const touch = await phone.newPage();
  watch(touch, args, errors);
  const cdp = await phone.newCDPSession(touch);
  await touch.goto(pageUrl(args));
  await screenWhen(touch, { kind: 'intro' });
  const byTouch = [];
  for (const stop of tour) {
    const action = stop.touch;
    if (action.tap) await touch.touchscreen.tap(...await cellPoint(touch, action.tap));
    if (action.swipe) await swipe(touch, cdp, action.swipe);
    for (const label of action.strip ? [action.strip] : action.strips || []) {
      await touch.getByRole('button', { name: label, exact: true }).tap();
    }
    byTouch.push(await settled(touch));
  }
  const touchRecord = await touch.evaluate(() => window.glimmerquarter.record);

  // A mouse on the desktop: click a label, then the wheel over the article.
  const desk = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  watch(desk, args, errors);
  await desk.goto(pageUrl(args));
  await screenWhen(desk, { kind: 'intro' });
  await desk.mouse.click(...await cellPoint(desk, [30, 12]));
  await settled(desk);
  await desk.mouse.click(...await cellPoint(desk, [58, 20]));
  const clickedList = await settled(desk);
  await desk.mouse.click(...await cellPoint(desk, [34, 6]));
  await settled(desk);
  const [mx, my] = await cellPoint(desk, [40, 12]);
  await desk.mouse.move(mx, my);
  await desk.mouse.wheel(0, 3 * (await screenGeometry(desk)).height / rows);
  const wheeled = await settled(desk);

  for (let i = 0; i < tour.length; ++i) {
    const problems = compareCells(`${tour[i].name}, by touch against by keyboard`, byKeyboard[i], byTouch[i]);
    errors.push(...problems.slice(0, 5));
    if (problems.length > 5) errors.push(`${tour[i].name}: ... ${problems.length - 5} more`);
  }
  errors.push(...compareCells('review list, by mouse', byKeyboard[1], clickedList).slice(0, 5));
  errors.push(...compareCells('review, three lines on by the wheel', byKeyboard[3], wheeled).slice(0, 5));

  // And each screen the touch tour reached is the native program's for its keys.
  const native = nativeReplay(args, touchRecord);
  for (let i = 0; i < tour.length; ++i) {
    const frame = native.waits[byTouch[i].wait];
    if (!frame) errors.push(`${tour[i].name}: the native program has no screen for wait ${byTouch[i].wait}`);
    else errors.push(...compareCells(`${tour[i].name}, by touch against native`, frame, byTouch[i]).slice(0, 5));
  }
  console.log(`${tour.length} stops by touch and by keyboard, ${touchRecord.keys.length} keys read by touch`);
} catch (error) {
  errors.push(String(error.stack || error));
} finally {
  await browser.close();
}

for (const error of errors) console.error(error);
process.exit(errors.length > 0 ? 1 : 0);
