'use strict';
// The page side of the magazine: it draws the program's 80x25 cells with the PC's own 8x16
// font on a canvas, fits that screen to the window, turns keys, taps, swipes and the key
// strip into the bytes a terminal would send (the program's key decoder reads them), mirrors
// the screen's text for screen readers, and shows the line under the screen. GQ_PALETTE,
// GQ_FONT and GQ_CP437 are put in by assemble.mjs; gqProgramModule comes from load_program.js;
// createGlimmerquarter is the program.

(function () {
  const columns = 80;
  const rows = 25;
  const cellWidth = 9;   // the PC's text mode: 8 font pixels and a ninth column
  const cellHeight = 16;
  const screenWidth = columns * cellWidth;
  const screenHeight = rows * cellHeight;
  // The VGA blinks at its 70 Hz frame rate: the cursor every 8 frames, blinking cells every 16.
  const blinkTickMs = 8000 / 70;
  // The PC keyboard held 15 keys; this holds a few screens' worth of typing ahead and drops
  // the rest, as the PC beeped and dropped them.
  const keyCapacity = 32;
  const maxKeyBytes = 8;
  const maxRecordedKeys = 10000;

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const statusLine = document.getElementById('status');
  const announcer = document.getElementById('announce');
  const screenText = document.getElementById('screen-text');
  const blinkSwitch = document.getElementById('blinking');
  const fullscreenButton = document.getElementById('fullscreen');
  const keyStrip = document.getElementById('keys');

  // The state a test (or a curious reader) can look at, and the record of the reading that
  // replays it natively.
  const state = {
    renderer: 'canvas 2d',
    shown: 0,           // frames drawn
    suspended: false,   // the program waits for a key or a delay
    keysAtLastWait: 0,  // keys the program had read when it last began to wait
    ended: false,
    failed: null,
    firstFrameMs: null, // when the first frame's pixels were on screen
    keyPaintMs: [],     // key press to its frame's pixels on screen, the last 64
    keysQueued: 0,      // keys put into the keyboard buffer
    droppedKeys: 0,     // keys that found the keyboard buffer full
    swallowedPastes: 0,
    still: false,       // blinking stopped
    scale: null,        // device pixels per font pixel; whole where the screen fits
  };
  const record = { seed: null, waits: [], keys: [], keysLeftOut: 0 };
  const screen = { cells: new Uint8Array(columns * rows * 2), cursor: [1, 1], menu: null };
  window.glimmerquarter = { state: state, record: record, screen: screen };

  function fail(reason) {
    if (state.failed !== null) return;
    state.failed = String(reason);
    showStatus(state.failed);
  }

  function showStatus(text) { statusLine.textContent = text; }

  const context = canvas.getContext && canvas.getContext('2d', { alpha: false });
  if (!context) {
    fail('This browser lacks a 2D canvas; try a current Firefox, Chrome or Safari.');
    return;
  }

  // ---- Drawing -------------------------------------------------------------------------

  const image = context.createImageData(screenWidth, screenHeight);
  const pixels = new Uint32Array(image.data.buffer);
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const colours = Uint32Array.from(GQ_PALETTE, (colour) => {
    const value = parseInt(colour.hex.slice(1), 16);
    const [r, g, b] = [value >> 16, (value >> 8) & 255, value & 255];
    return littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((value << 8) | 255) >>> 0;
  });

  let blinkPhaseOn = true;  // blinking cells show their glyph
  let cursorPhaseOn = true;
  let dirty = null;         // [x0, y0, x1, y1] in cells, inclusive

  function cursorIndex() { return (screen.cursor[1] - 1) * columns + (screen.cursor[0] - 1); }

  function drawCell(index) {
    const character = screen.cells[index * 2];
    const attribute = screen.cells[index * 2 + 1];
    const background = colours[(attribute >> 4) & 7];
    const showGlyph = (attribute & 0x80) === 0 || blinkPhaseOn;
    const foreground = showGlyph ? colours[attribute & 15] : background;
    // Line-drawing characters carry their eighth column into the ninth, so lines join.
    const joins = character >= 0xc0 && character <= 0xdf;
    const underline = index === cursorIndex() && cursorPhaseOn;
    const x0 = (index % columns) * cellWidth;
    let at = Math.floor(index / columns) * cellHeight * screenWidth + x0;
    for (let y = 0; y < cellHeight; ++y, at += screenWidth) {
      const bits = GQ_FONT[character * cellHeight + y];
      if (underline && y >= 14) {
        for (let x = 0; x < 8; ++x) pixels[at + x] = colours[attribute & 15];
        pixels[at + 8] = background;
        continue;
      }
      for (let x = 0; x < 8; ++x) pixels[at + x] = (bits & (0x80 >> x)) ? foreground : background;
      pixels[at + 8] = joins && (bits & 1) ? foreground : background;
    }
    const column = index % columns;
    const row = Math.floor(index / columns);
    if (dirty === null) dirty = [column, row, column, row];
    else dirty = [Math.min(dirty[0], column), Math.min(dirty[1], row), Math.max(dirty[2], column), Math.max(dirty[3], row)];
  }

  function paint() {
    if (dirty === null) return false;
    const [x0, y0, x1, y1] = dirty;
    context.putImageData(image, 0, 0, x0 * cellWidth, y0 * cellHeight,
      (x1 - x0 + 1) * cellWidth, (y1 - y0 + 1) * cellHeight);
    dirty = null;
    return true;
  }

  // Runs `then` once the pixels drawn so far are on screen: after the next animation frame
  // has been painted.
  function afterPaint(then) {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => then(performance.now());
      channel.port2.postMessage(null);
    });
  }

  let keyPressedAt = null;  // the oldest key press whose frame is not yet on screen

  function show(cells, cursorColumn, cursorRow, menu) {
    const oldCursor = cursorIndex();
    for (let i = 0; i < columns * rows; ++i) {
      if (cells[i * 2] !== screen.cells[i * 2] || cells[i * 2 + 1] !== screen.cells[i * 2 + 1] || state.shown === 0) {
        screen.cells[i * 2] = cells[i * 2];
        screen.cells[i * 2 + 1] = cells[i * 2 + 1];
        drawCell(i);
      }
    }
    screen.cursor = [cursorColumn, cursorRow];
    if (cursorIndex() !== oldCursor) {
      drawCell(oldCursor);
      // The cursor shows at once where it lands, as it does after a PC moves it.
      cursorPhaseOn = true;
    }
    drawCell(cursorIndex());
    const painted = paint();
    ++state.shown;
    screen.menu = menu;
    mirrorText();
    announceBar();
    if (painted) {
      const pressed = keyPressedAt;
      keyPressedAt = null;
      afterPaint((now) => {
        if (state.firstFrameMs === null) state.firstFrameMs = now;
        if (pressed !== null) {
          state.keyPaintMs.push(now - pressed);
          if (state.keyPaintMs.length > 64) state.keyPaintMs.shift();
        }
      });
    }
    scheduleBlink();
  }

  // ---- Blinking --------------------------------------------------------------------------

  const motionQuery = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  let stillChosen = null;  // the switch's choice; null follows the system setting
  try { stillChosen = JSON.parse(localStorage.getItem('glimmerquarter.still')); } catch (error) { /* none */ }
  let blinkTimer = null;
  let blinkTicks = 0;

  function hasBlinkingCells() {
    for (let i = 1; i < screen.cells.length; i += 2) if (screen.cells[i] & 0x80) return true;
    return false;
  }

  function redrawBlinking() {
    for (let i = 0; i < columns * rows; ++i) {
      if (screen.cells[i * 2 + 1] & 0x80) drawCell(i);
    }
  }

  function blinkTick() {
    blinkTimer = null;
    ++blinkTicks;
    cursorPhaseOn = !cursorPhaseOn;
    drawCell(cursorIndex());
    if (blinkTicks % 2 === 0) {
      blinkPhaseOn = !blinkPhaseOn;
      redrawBlinking();
    }
    paint();
    scheduleBlink();
  }

  // Ticks only while something can blink and someone can see it.
  function scheduleBlink() {
    if (blinkTimer !== null || state.still || state.ended || state.shown === 0 || document.hidden) return;
    blinkTimer = setTimeout(blinkTick, blinkTickMs);
  }

  function applyStillness() {
    state.still = stillChosen !== null ? stillChosen : Boolean(motionQuery && motionQuery.matches);
    blinkSwitch.setAttribute('aria-pressed', String(!state.still));
    blinkSwitch.textContent = state.still ? 'Blinking off' : 'Blinking on';
    if (state.still) {
      if (blinkTimer !== null) clearTimeout(blinkTimer);
      blinkTimer = null;
      blinkPhaseOn = true;
      cursorPhaseOn = true;
      redrawBlinking();
      drawCell(cursorIndex());
      paint();
    }
    scheduleBlink();
  }

  blinkSwitch.addEventListener('click', () => {
    stillChosen = !state.still;
    try { localStorage.setItem('glimmerquarter.still', JSON.stringify(stillChosen)); } catch (error) { /* none */ }
    applyStillness();
  });
  if (motionQuery) motionQuery.addEventListener('change', applyStillness);
  // After a button, keys go back to the magazine (Space and Enter included).
  for (const button of document.querySelectorAll('#bar button')) {
    button.addEventListener('click', () => stage.focus());
  }
  document.addEventListener('visibilitychange', scheduleBlink);
  applyStillness();

  // ---- Fitting the window ----------------------------------------------------------------

  let cssCellHeight = cellHeight;

  // The largest screen that fits, in whole device pixels per cell. A whole number of device
  // pixels per font pixel (every stroke equally thick) where that loses little; where it
  // would leave much of the window empty (a whole 1x on a 1280 px laptop, or on a phone with
  // three device pixels to a CSS pixel), cells of a whole size as large as fit, their font
  // pixels a device pixel apart at most; smoothly scaled down where even 1x does not fit.
  // Places in multiples of `step` device pixels, which are whole 64ths of a CSS pixel (the
  // browser's layout unit), so the browser puts the canvas on the device pixel asked for.
  function layoutStep(ratio) {
    for (let n = 1; n <= 16; ++n) if (Math.abs(n * 64 / ratio - Math.round(n * 64 / ratio)) < 1e-6) return n;
    return 1;
  }

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const step = layoutStep(ratio);
    const area = stage.getBoundingClientRect();
    const fits = Math.min(area.width * ratio / screenWidth, area.height * ratio / screenHeight);
    const whole = Math.floor(fits);
    const fitted = (cells, size) => cells * Math.floor(size + 1e-9);
    let deviceWidth;
    let deviceHeight;
    if (fits >= 1) {
      const scale = whole / fits >= 0.8 ? whole : fits;
      deviceWidth = fitted(columns, cellWidth * scale);
      deviceHeight = fitted(rows, cellHeight * scale);
    } else {
      deviceWidth = Math.floor(screenWidth * fits / step) * step;
      deviceHeight = Math.floor(screenHeight * fits / step) * step;
    }
    // Centred, on a step inside the area; where no step fits in the room left, at its start.
    const place = (start, room, extent) => {
      const low = Math.ceil(start * ratio / step - 1e-9) * step;
      const high = Math.floor((start * ratio + room * ratio - extent) / step + 1e-9) * step;
      const centre = Math.round((start * ratio + (room * ratio - extent) / 2) / step) * step;
      const at = low <= high ? Math.min(Math.max(centre, low), high) : start * ratio;
      return at / ratio - start;
    };
    canvas.style.width = deviceWidth / ratio + 'px';
    canvas.style.height = deviceHeight / ratio + 'px';
    canvas.style.left = place(area.left, area.width, deviceWidth) + 'px';
    canvas.style.top = place(area.top, area.height, deviceHeight) + 'px';
    canvas.classList.toggle('smooth', fits < 1);
    cssCellHeight = deviceHeight / ratio / rows;
    state.scale = deviceWidth / screenWidth;
  }

  const touchDevice = (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ||
    navigator.maxTouchPoints > 0;

  function arrange() {
    keyStrip.hidden = !touchDevice;
    // Beside the screen when the window is wide and low (a phone on its side).
    document.body.classList.toggle('beside', touchDevice && window.innerWidth > window.innerHeight * 1.4);
    fit();
  }

  window.addEventListener('resize', arrange);
  if (window.ResizeObserver) new ResizeObserver(fit).observe(stage);
  arrange();

  if (document.documentElement.requestFullscreen) {
    fullscreenButton.addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      fullscreenButton.textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
    });
  } else {
    fullscreenButton.disabled = true;
    fullscreenButton.title = 'This browser has no fullscreen for pages';
  }

  // ---- The keyboard buffer ---------------------------------------------------------------

  // A ring of whole keys, each the bytes a terminal sends for it: fixed size, nothing
  // allocated per key.
  const ringBytes = new Uint8Array(keyCapacity * maxKeyBytes);
  const ringLengths = new Uint8Array(keyCapacity);
  const ringTimes = new Float64Array(keyCapacity);
  let ringFirst = 0;
  let ringCount = 0;
  let resumeWaiter = null;
  let breakPressed = false;

  function wake() {
    if (resumeWaiter !== null) resumeWaiter();
  }

  function ringSlot() {
    if (state.ended) return -1;
    if (ringCount === keyCapacity) {
      ++state.droppedKeys;
      return -1;
    }
    const slot = (ringFirst + ringCount) % keyCapacity;
    ++ringCount;
    ++state.keysQueued;
    ringTimes[slot] = performance.now();
    if (keyPressedAt === null) keyPressedAt = ringTimes[slot];
    return slot;
  }

  function queueBytes(bytes) {
    const slot = ringSlot();
    if (slot < 0) return;
    ringBytes.set(bytes, slot * maxKeyBytes);
    ringLengths[slot] = bytes.length;
    wake();
  }

  // A typed character as UTF-8 (the decoder maps it to its code page 437 byte).
  function queueCharacter(codePoint) {
    const slot = ringSlot();
    if (slot < 0) return;
    const at = slot * maxKeyBytes;
    let length = 1;
    if (codePoint < 0x80) {
      ringBytes[at] = codePoint;
    } else if (codePoint < 0x800) {
      ringBytes[at] = 0xc0 | (codePoint >> 6);
      ringBytes[at + 1] = 0x80 | (codePoint & 63);
      length = 2;
    } else if (codePoint < 0x10000) {
      ringBytes[at] = 0xe0 | (codePoint >> 12);
      ringBytes[at + 1] = 0x80 | ((codePoint >> 6) & 63);
      ringBytes[at + 2] = 0x80 | (codePoint & 63);
      length = 3;
    } else {
      ringBytes[at] = 0xf0 | (codePoint >> 18);
      ringBytes[at + 1] = 0x80 | ((codePoint >> 12) & 63);
      ringBytes[at + 2] = 0x80 | ((codePoint >> 6) & 63);
      ringBytes[at + 3] = 0x80 | (codePoint & 63);
      length = 4;
    }
    ringLengths[slot] = length;
    wake();
  }

  // The bytes an xterm sends for the keys the magazine knows, in its normal cursor mode.
  const sequences = {};
  for (const [key, text] of Object.entries({
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D',
    Home: '\x1b[H', End: '\x1b[F', PageUp: '\x1b[5~', PageDown: '\x1b[6~',
    Insert: '\x1b[2~', Delete: '\x1b[3~', Enter: '\r', Escape: '\x1b', Tab: '\t', Backspace: '\x7f',
    F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS',
    F6: '\x1b[17~', F7: '\x1b[18~', F8: '\x1b[19~', F9: '\x1b[20~', F10: '\x1b[21~',
  })) {
    sequences[key] = Uint8Array.from(text, (c) => c.charCodeAt(0));
  }
  const shiftTab = Uint8Array.from('\x1b[Z', (c) => c.charCodeAt(0));
  const ctrlC = Uint8Array.of(3);

  function pressBreak() {
    if (state.ended) return;
    breakPressed = true;
    wake();
  }

  // The magazine takes only the keys it knows. Every other key, and every combination with
  // Alt, Meta or Ctrl but Ctrl+C, stays the browser's: F5, Ctrl+R, Ctrl+W, F11, Ctrl+- ...
  // Ctrl+Break ends the magazine as on a PC; Ctrl+\ does too, for keyboards without Pause.
  function keyDown(event) {
    if (event.isComposing || event.defaultPrevented) return;
    const onControl = event.target instanceof HTMLButtonElement;
    if (event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel' || event.code === 'Backslash')) {
      event.preventDefault();
      pressBreak();
      return;
    }
    if (event.altKey || event.metaKey) return;
    if (event.ctrlKey) {
      if (!event.shiftKey && (event.key === 'c' || event.key === 'C')) {
        event.preventDefault();
        queueBytes(ctrlC);
      }
      return;
    }
    // A focused button takes its own Enter and Space.
    if (onControl && (event.key === 'Enter' || event.key === ' ')) return;
    const bytes = event.key === 'Tab' && event.shiftKey ? shiftTab : sequences[event.key];
    if (bytes) {
      event.preventDefault();
      queueBytes(bytes);
      return;
    }
    const codePoint = event.key.codePointAt(0);
    if (event.key.length === String.fromCodePoint(codePoint).length && codePoint >= 0x20) {
      event.preventDefault();
      queueCharacter(codePoint);
    }
  }
  window.addEventListener('keydown', keyDown);

  // A paste is swallowed whole, however long: it never becomes keys.
  document.addEventListener('paste', (event) => {
    event.preventDefault();
    ++state.swallowedPastes;
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    ++state.swallowedPastes;
  });

  // ---- Touch and pointer -----------------------------------------------------------------

  // Every gesture becomes the PC keys a reader would have pressed.
  function cellAt(clientX, clientY) {
    const box = canvas.getBoundingClientRect();
    const column = Math.floor((clientX - box.left) / box.width * columns) + 1;
    const row = Math.floor((clientY - box.top) / box.height * rows) + 1;
    return column >= 1 && column <= columns && row >= 1 && row <= rows ? [column, row] : null;
  }

  // On a menu item: the bar moves there and opens it. Anywhere else: a key that ends the
  // intro and does nothing on other screens.
  function tap(clientX, clientY) {
    const cell = cellAt(clientX, clientY);
    if (cell === null) return;
    const [column, row] = cell;
    const menu = screen.menu;
    if (menu !== null && row >= menu.firstRow && row <= menu.lastRow &&
        column >= menu.labelColumn && column < menu.labelColumn + Math.max(menu.labelWidth, 1)) {
      const steps = row - menu.barRow;
      for (let i = 0; i < Math.abs(steps); ++i) queueBytes(steps > 0 ? sequences.ArrowDown : sequences.ArrowUp);
      queueBytes(sequences.Enter);
    } else {
      queueCharacter(0x20);
    }
  }

  let gesture = null;  // {id, startX, startY, lastRows, moved}

  canvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    gesture = { id: event.pointerId, startX: event.clientX, startY: event.clientY, rowsSent: 0, moved: false };
    canvas.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  // A finger moving up by a line's height scrolls one line on, as Down does.
  canvas.addEventListener('pointermove', (event) => {
    if (gesture === null || event.pointerId !== gesture.id) return;
    const dy = event.clientY - gesture.startY;
    if (Math.abs(dy) > cssCellHeight / 2 || Math.abs(event.clientX - gesture.startX) > cssCellHeight / 2) gesture.moved = true;
    const lines = Math.trunc(-dy / cssCellHeight);
    while (gesture.rowsSent < lines) { queueBytes(sequences.ArrowDown); ++gesture.rowsSent; }
    while (gesture.rowsSent > lines) { queueBytes(sequences.ArrowUp); --gesture.rowsSent; }
  });
  canvas.addEventListener('pointerup', (event) => {
    if (gesture === null || event.pointerId !== gesture.id) return;
    if (!gesture.moved) tap(event.clientX, event.clientY);
    gesture = null;
  });
  canvas.addEventListener('pointercancel', () => { gesture = null; });

  let wheelLines = 0;
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    wheelLines += event.deltaMode === 1 ? event.deltaY : event.deltaY / (event.deltaMode === 2 ? 1 / rows : cssCellHeight);
    while (wheelLines >= 1) { queueBytes(sequences.ArrowDown); --wheelLines; }
    while (wheelLines <= -1) { queueBytes(sequences.ArrowUp); ++wheelLines; }
  }, { passive: false });

  for (const button of keyStrip.querySelectorAll('button')) {
    button.addEventListener('click', () => queueBytes(sequences[button.dataset.key]));
  }

  // ---- What a screen reader gets ---------------------------------------------------------

  // Box-drawing, block and shading characters and the dots of starry skies are art, not
  // text: read as blanks.
  const art = (code) => (code >= 0xb0 && code <= 0xdf) || code === 0xf9 || code === 0xfa || code === 0xfe;
  function readable(code) {
    return art(code) || code === 0 || code === 0xff ? ' ' : GQ_CP437[code];
  }

  function rowText(row, firstColumn, lastColumn) {
    let text = '';
    for (let column = firstColumn; column <= lastColumn; ++column) {
      text += readable(screen.cells[((row - 1) * columns + column - 1) * 2]);
    }
    return text.replace(/\s+/g, ' ').trim();
  }

  const mirrorLines = [];
  for (let row = 1; row <= rows; ++row) {
    const line = document.createElement('p');
    line.hidden = true;
    mirrorLines.push(line);
  }
  screenText.replaceChildren(...mirrorLines);

  function mirrorText() {
    for (let row = 1; row <= rows; ++row) {
      const text = rowText(row, 1, columns);
      const line = mirrorLines[row - 1];
      if (line.textContent !== text) line.textContent = text;
      line.hidden = text === '';
    }
  }

  let announced = '';

  // The item under the bar, each time it moves or a menu comes up.
  function announceBar() {
    const menu = screen.menu;
    if (menu === null) {
      announced = '';
      return;
    }
    const label = rowText(menu.barRow, menu.labelColumn, Math.min(columns, menu.labelColumn + menu.labelWidth - 1));
    const text = `${label}, ${menu.barRow - menu.firstRow + 1} of ${menu.lastRow - menu.firstRow + 1}`;
    if (text !== announced) {
      announced = text;
      announcer.textContent = text;
    }
  }

  // ---- The program's side (page_glue.js calls these) -------------------------------------

  function suspend(resume, timeoutMs) {
    state.suspended = true;
    let timer = null;
    resumeWaiter = () => {
      if (timer !== null) clearTimeout(timer);
      resumeWaiter = null;
      state.suspended = false;
      resume();
    };
    if (timeoutMs >= 0) timer = setTimeout(resumeWaiter, timeoutMs);
  }

  const page = {
    show: show,
    takeInput(heap, buffer, capacity, times, timeIndex) {
      if (ringCount === 0) return -1;
      const slot = ringFirst;
      const length = Math.min(ringLengths[slot], capacity);
      for (let i = 0; i < length; ++i) heap[buffer + i] = ringBytes[slot * maxKeyBytes + i];
      times[timeIndex] = ringTimes[slot];
      ringFirst = (ringFirst + 1) % keyCapacity;
      --ringCount;
      return length;
    },
    waitInput(timeoutMs, resume) {
      if (ringCount > 0 || breakPressed) resume();
      else suspend(resume, timeoutMs);
    },
    // Input arriving meanwhile stays queued; it does not end the sleep.
    sleep(ms, resume) {
      state.suspended = true;
      setTimeout(() => { state.suspended = false; resume(); }, ms);
    },
    breakPressed() { return breakPressed; },
    dropInput() { ringCount = 0; },
    recordWait(kind) {
      if (record.waits.length < maxRecordedKeys * 4) record.waits.push(kind);
      state.keysAtLastWait = record.keys.length + record.keysLeftOut;
    },
    recordSeed(seed) { record.seed = seed; },
    recordKey(character, scanCode, programMs) {
      if (record.keys.length < maxRecordedKeys) record.keys.push([character, scanCode, programMs]);
      else ++record.keysLeftOut;
    },
    ended() {
      state.ended = true;
      ringCount = 0;
      screen.menu = null;
      showStatus('The magazine has ended. Reload the page to read it again.');
    },
  };

  function instantiateWasm(imports, receiveInstance) {
    gqProgramModule
      .then((module) => WebAssembly.instantiate(module, imports))
      .then((instance) => receiveInstance(instance))
      .catch((error) => fail('The magazine could not start (' + error + '). Reload the page to try again.'));
    return {};  // the exports come later, through receiveInstance
  }

  if (typeof WebAssembly !== 'object' || typeof gqProgramModule === 'undefined') {
    fail('This browser lacks WebAssembly; try a current Firefox, Chrome or Safari.');
    return;
  }
  stage.focus();
  const stopped = (error) => fail('The magazine stopped unexpectedly (' + error + '). Reload the page to start again.');
  createGlimmerquarter({
    page: page,
    instantiateWasm: instantiateWasm,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: stopped,
  }).catch(stopped);
})();
