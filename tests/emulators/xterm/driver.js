'use strict';
// Runs a program in a headless xterm.js behind a pseudo-terminal, as a browser-based terminal
// would, and answers commands from standard input, one a line:
//
//   send HEX        write these bytes to the program, as the terminal's keyboard would
//   paste HEX       paste this UTF-8 text, as the terminal does it (bracketed if asked for)
//   wait [MS]       until the program is idle (below), at most MS ms; then `screen`
//   await-pending   until the program is blocked holding part of a key sequence
//   await-output    until the program has written something and the terminal parsed it
//   screen          the whole screen: a header line, then one line per row
//   kill SIGNAL     send the program a signal
//   exit [MS]       until the program ends, at most MS ms: "exit CODE SIGNAL", then `screen`
//
// Idle means: no output for a quiet spell, everything written parsed by the terminal and,
// where /proc tells, every byte sent read by the program and the program blocked in a poll
// with no timeout (a key read with nothing pending). A delay or a pending Escape polls with a
// timeout, so it never counts as idle.
//
// Header: "screen COLUMNS ROWS CURSOR_COLUMN CURSOR_ROW CURSOR_VISIBLE IDLE PASTES_BRACKETED"
// (1-based cursor).
// A row: one token per cell, "TEXT:FG:BG:BLINK:WIDTH", TEXT the code points in hex joined by
// '+' ('-' for a cell never written or erased), FG and BG 'd' (default), 'pN' (palette index)
// or 'rRRGGBB'.

const fs = require('fs');
const readline = require('readline');
const pty = require('node-pty');
const { Terminal } = require('@xterm/headless');

const [columns, rows] = [Number(process.env.GQ_COLUMNS || 80), Number(process.env.GQ_ROWS || 25)];
const [program, ...args] = process.argv.slice(2);
const quietMs = 20;
const pollMs = 5;

const term = new Terminal({ cols: columns, rows, scrollback: 0, allowProposedApi: true });
const child = pty.spawn(program, args, {
  name: process.env.TERM || 'xterm',
  cols: columns,
  rows,
  cwd: process.cwd(),
  env: process.env,
  encoding: null,
});

let lastOutput = performance.now();
let anyOutput = false;
let parsing = 0;
let exited = null;
// Bytes the program must have read before it can be idle: all that was sent to it.
let readTarget = 0;

// GQ_XTERM_TRACE names a file that receives every byte the program writes, for debugging.
const trace = process.env.GQ_XTERM_TRACE ? fs.openSync(process.env.GQ_XTERM_TRACE, 'w') : null;

child.onData((data) => {
  if (trace !== null) fs.writeSync(trace, data);
  lastOutput = performance.now();
  anyOutput = true;
  ++parsing;
  term.write(data, () => --parsing);
});
child.onExit((e) => { exited = e; });
// Replies to queries go back to the program, as from a real terminal.
term.onData((data) => child.write(data));

// The poll system calls by architecture, with the argument that holds the timeout and how it
// says "for ever": a null timespec for ppoll, -1 ms for poll.
const polls = {
  x64: { 7: [2, 'ms'], 271: [2, 'timespec'] },
  arm64: { 73: [2, 'timespec'] },
}[process.arch] || null;

// 'key' blocked for ever, 'timed' blocked with a timeout, 'busy', or 'unknown'.
function programState() {
  if (polls === null) return 'unknown';
  let fields;
  try {
    fields = fs.readFileSync(`/proc/${child.pid}/syscall`, 'utf8').trim().split(' ');
  } catch (e) {
    return 'unknown';
  }
  const poll = polls[Number(fields[0])];
  if (poll === undefined) return 'busy';
  const [argument, kind] = poll;
  const timeout = BigInt(fields[1 + argument]);
  const forever = kind === 'ms' ? (timeout & 0xffffffffn) === 0xffffffffn : timeout === 0n;
  return forever ? 'key' : 'timed';
}

// Bytes the program has read so far, or null where /proc does not tell.
function bytesRead() {
  try {
    const match = /^rchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${child.pid}/io`, 'utf8'));
    return match ? Number(match[1]) : null;
  } catch (e) {
    return null;
  }
}

function allRead() {
  const got = bytesRead();
  return got === null || got >= readTarget;
}

function send(bytes) {
  const got = bytesRead();
  if (got !== null) readTarget = Math.max(readTarget, got) + bytes.length;
  child.write(bytes);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(done, limitMs) {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    if (done()) return true;
    await sleep(pollMs);
  }
  return done();
}

// Whether the program looks idle at this moment. Bytes read are checked before the state, so
// a program seen blocked has read everything first.
function idleNow() {
  if (exited !== null) return parsing === 0;
  if (parsing !== 0 || !allRead()) return false;
  const state = programState();
  return state === 'key' || state === 'unknown';
}

// Idle once it has looked idle, with no output, for the whole quiet spell. Output the program
// wrote before it blocked is read by the event loop between two checks, and starts it anew.
let idleSince = null;
function idle() {
  if (!idleNow()) {
    idleSince = null;
    return false;
  }
  const now = performance.now();
  if (idleSince === null || lastOutput >= idleSince) idleSince = now;
  return now - idleSince >= quietMs;
}

function colour(mode, value) {
  if (mode === 'default') return 'd';
  if (mode === 'palette') return `p${value}`;
  return `r${value.toString(16).padStart(6, '0')}`;
}

function cellToken(cell) {
  const chars = cell.getChars();
  const text = chars === '' ? '-' : Array.from(chars, (c) => c.codePointAt(0).toString(16)).join('+');
  const fgMode = cell.isFgDefault() ? 'default' : cell.isFgPalette() ? 'palette' : 'rgb';
  const bgMode = cell.isBgDefault() ? 'default' : cell.isBgPalette() ? 'palette' : 'rgb';
  const fg = colour(fgMode, cell.getFgColor());
  const bg = colour(bgMode, cell.getBgColor());
  return `${text}:${fg}:${bg}:${cell.isBlink() ? 1 : 0}:${cell.getWidth()}`;
}

function screen(isIdle) {
  const buffer = term.buffer.active;
  const hidden = term._core.coreService.isCursorHidden ? 1 : 0;
  const bracketed = term.modes.bracketedPasteMode ? 1 : 0;
  const lines = [
    `screen ${columns} ${rows} ${buffer.cursorX + 1} ${buffer.cursorY + 1} ${1 - hidden} ${isIdle ? 1 : 0} ${bracketed}`,
  ];
  for (let y = 0; y < rows; ++y) {
    const line = buffer.getLine(buffer.baseY + y);
    const tokens = [];
    for (let x = 0; x < columns; ++x) tokens.push(cellToken(line.getCell(x)));
    lines.push(tokens.join(' '));
  }
  return lines.join('\n');
}

const reply = (text) => process.stdout.write(text + '\n');

async function run(line) {
  const [command, ...rest] = line.trim().split(/\s+/);
  switch (command) {
    case 'send':
      send(Buffer.from(rest[0] || '', 'hex'));
      reply('ok');
      break;
    case 'paste': {
      // As xterm.js pastes in a browser: line ends as CR, brackets while the program asks.
      const text = Buffer.from(rest[0] || '', 'hex').toString('utf8').replace(/\r?\n/g, '\r');
      const data = term.modes.bracketedPasteMode ? `\x1b[200~${text}\x1b[201~` : text;
      const got = bytesRead();
      if (got !== null) readTarget = Math.max(readTarget, got) + Buffer.byteLength(data);
      term.input(data, true);
      reply('ok');
      break;
    }
    case 'wait': {
      idleSince = null;
      const ok = await until(idle, Number(rest[0] || 20000));
      reply(screen(ok));
      break;
    }
    case 'await-pending': {
      const ok = await until(() => exited === null && programState() === 'timed' && allRead(), Number(rest[0] || 20000));
      reply(ok ? 'ok' : 'timeout');
      break;
    }
    case 'await-output': {
      const ok = await until(() => anyOutput && parsing === 0, Number(rest[0] || 20000));
      reply(ok ? 'ok' : 'timeout');
      break;
    }
    case 'screen':
      reply(screen(idle()));
      break;
    case 'exit': {
      await until(() => exited !== null && parsing === 0, Number(rest[0] || 20000));
      reply(exited === null ? 'exit running' : `exit ${exited.exitCode} ${exited.signal || 0}`);
      reply(screen(exited !== null));
      break;
    }
    case 'kill':
      child.kill(rest[0]);
      reply('ok');
      break;
    default:
      reply(`error unknown command ${command}`);
  }
}

// Commands run one after another, in the order they came.
let queue = Promise.resolve();
const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => { queue = queue.then(() => run(line)); });
input.on('close', () => {
  queue.then(() => {
    if (exited === null) child.kill('SIGKILL');
    process.exit(0);
  });
});
