'use strict';
// The page side of the magazine: the terminal component the program draws into (80x25, the
// VGA palette), its keyboard input for the program, blinking cells, and the line shown once
// the magazine has ended. GQ_PALETTE, Terminal, WebglAddon and createGlimmerquarter are put in
// by assemble.mjs; gqProgramModule comes from load_program.js.

(function () {
  const ansiNames = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];

  // xterm.js names its 16 colours in ANSI order (red is 1); the PC's order has blue as 1.
  function vgaTheme() {
    const theme = {
      foreground: GQ_PALETTE[7].hex,
      background: GQ_PALETTE[0].hex,
      cursor: GQ_PALETTE[7].hex,
      cursorAccent: GQ_PALETTE[0].hex,
      selectionBackground: 'rgba(170, 170, 170, 0.4)',
    };
    for (const colour of GQ_PALETTE) {
      const bright = colour.ansi16 >= 90;
      const name = ansiNames[colour.ansi16 - (bright ? 90 : 30)];
      theme[bright ? 'bright' + name[0].toUpperCase() + name.slice(1) : name] = colour.hex;
    }
    return theme;
  }

  // As large as fits the window, 80 columns of cells about 0.6 em wide and 1.2 em high.
  function fittingFontSize() {
    const byWidth = (window.innerWidth - 40) / (80 * 0.6);
    const byHeight = (window.innerHeight - 80) / (25 * 1.2);
    return Math.max(10, Math.min(28, Math.floor(Math.min(byWidth, byHeight))));
  }

  const theme = vgaTheme();
  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    theme: theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    fontSize: fittingFontSize(),
    cursorStyle: 'underline',
    cursorBlink: true,
    cursorInactiveStyle: 'underline',
    customGlyphs: true,
    minimumContrastRatio: 1,
    drawBoldTextInBrightColors: false,
  });
  terminal.open(document.getElementById('screen'));

  // Box and block characters are drawn as shapes (customGlyphs) only by the WebGL renderer;
  // without WebGL the DOM renderer draws them from the font.
  let rendererName = 'dom';
  try {
    const webgl = new WebglAddon();
    webgl.onContextLoss(() => webgl.dispose());
    terminal.loadAddon(webgl);
    rendererName = 'webgl';
  } catch (error) {
    console.info('Glimmerquarter: no WebGL here, drawing with the DOM renderer:', error.message);
  }
  window.addEventListener('resize', () => { terminal.options.fontSize = fittingFontSize(); });

  // The state a test (or a curious reader) can look at: what was written and drawn, and the
  // record of the reading that replays it natively.
  const state = {
    renderer: rendererName,
    written: 0,       // writes handed to the terminal
    parsed: 0,        // writes the terminal has taken in
    suspended: false, // the program waits for a key or a delay
    keysAtLastWait: 0, // keys the program had read when it last began to wait
    ended: false,
    failed: null,
    firstFrameMs: null,
  };
  const record = { seed: null, waits: [], keys: [] };
  window.glimmerquarter = { terminal: terminal, state: state, record: record };

  // ---- Blinking cells ------------------------------------------------------------------

  const blinkLayer = document.createElement('div');
  blinkLayer.className = 'gq-blink-layer';
  terminal.element.querySelector('.xterm-screen').appendChild(blinkLayer);
  let shownBlinkRuns = '';

  function cssColour(value) { return '#' + value.toString(16).padStart(6, '0'); }

  function backgroundOf(cell) {
    if (cell.isBgRGB()) return cssColour(cell.getBgColor());
    if (cell.isBgPalette()) return theme[ansiNames[cell.getBgColor() & 7]];
    return theme.background;
  }

  function blinkRuns() {
    const buffer = terminal.buffer.active;
    const cell = buffer.getNullCell();
    const runs = [];
    for (let y = 0; y < terminal.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      for (let x = 0; x < terminal.cols;) {
        if (!line.getCell(x, cell).isBlink()) { ++x; continue; }
        const start = x;
        const background = backgroundOf(cell);
        while (x < terminal.cols && line.getCell(x, cell).isBlink() && backgroundOf(cell) === background) ++x;
        runs.push([start, y, x - start, background]);
      }
    }
    return runs;
  }

  // Positions in percent of the screen, so a new font size needs no new layout.
  function showBlinkRuns() {
    const runs = blinkRuns();
    const key = JSON.stringify(runs);
    if (key === shownBlinkRuns) return;
    shownBlinkRuns = key;
    blinkLayer.replaceChildren(...runs.map(([x, y, width, background]) => {
      const cover = document.createElement('div');
      cover.style.left = (x * 100 / terminal.cols) + '%';
      cover.style.top = (y * 100 / terminal.rows) + '%';
      cover.style.width = (width * 100 / terminal.cols) + '%';
      cover.style.height = (100 / terminal.rows) + '%';
      cover.style.background = background;
      return cover;
    }));
  }

  terminal.onRender(() => {
    if (state.firstFrameMs === null && state.parsed > 0) state.firstFrameMs = performance.now();
    showBlinkRuns();
  });

  // ---- Input ---------------------------------------------------------------------------

  const input = [];      // {bytes: Uint8Array, at: ms} in arrival order
  let resumeWaiter = null;
  let breakPressed = false;
  const encoder = new TextEncoder();

  function wake() {
    if (resumeWaiter !== null) resumeWaiter();
  }

  function arrived(bytes) {
    if (state.ended || bytes.length === 0) return;
    input.push({ bytes: bytes, at: performance.now() });
    wake();
  }

  // The bytes a terminal would send for each key, as UTF-8: the key decoder reads them as it
  // reads a real terminal's.
  terminal.onData((data) => arrived(encoder.encode(data)));
  terminal.onBinary((data) => arrived(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));

  // Ctrl+Break (the Pause key with Ctrl) ends the magazine as it does on a PC.
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel')) {
      if (event.type === 'keydown' && !state.ended) {
        breakPressed = true;
        wake();
      }
      return false;
    }
    return true;
  });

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
    write(bytes) {
      const number = ++state.written;
      terminal.write(bytes, () => { state.parsed = number; });
    },
    takeInput(capacity) {
      if (input.length === 0) return null;
      const head = input[0];
      if (head.bytes.length <= capacity) return input.shift();
      const part = { bytes: head.bytes.subarray(0, capacity), at: head.at };
      head.bytes = head.bytes.subarray(capacity);
      return part;
    },
    waitInput(timeoutMs, resume) {
      if (input.length > 0 || breakPressed) resume();
      else suspend(resume, timeoutMs);
    },
    // Input arriving meanwhile stays queued; it does not end the sleep.
    sleep(ms, resume) {
      state.suspended = true;
      setTimeout(() => { state.suspended = false; resume(); }, ms);
    },
    breakPressed() { return breakPressed; },
    dropInput() { input.length = 0; },
    recordWait(kind) {
      record.waits.push(kind);
      state.keysAtLastWait = record.keys.length;
    },
    recordSeed(seed) { record.seed = seed; },
    recordKey(character, scanCode, programMs) { record.keys.push([character, scanCode, programMs]); },
    ended() {
      state.ended = true;
      terminal.options.disableStdin = true;
      showStatus('The magazine has ended. Reload the page to read it again.');
    },
  };

  function showStatus(text) {
    const status = document.getElementById('status');
    status.textContent = text;
    status.hidden = false;
  }

  function failed(reason) {
    state.failed = String(reason);
    showStatus('The magazine stopped unexpectedly (' + state.failed + '). Reload the page to start again.');
  }

  function instantiateWasm(imports, receiveInstance) {
    gqProgramModule
      .then((module) => WebAssembly.instantiate(module, imports))
      .then((instance) => receiveInstance(instance))
      .catch(failed);
    return {};  // the exports come later, through receiveInstance
  }

  // Keys go to the terminal whatever on the page was clicked last.
  terminal.focus();
  document.addEventListener('mousedown', () => setTimeout(() => terminal.focus(), 0));
  window.addEventListener('focus', () => terminal.focus());
  createGlimmerquarter({
    page: page,
    instantiateWasm: instantiateWasm,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: failed,
  }).catch(failed);
})();
