'use strict';
// The program's WebAssembly, carried in the page as base64 (GQ_PROGRAM_WASM, put in by
// assemble.mjs). Not compressed: the page stays small enough without, and so needs nothing a
// browser may lack beyond WebAssembly itself. This script comes first so that compiling
// overlaps with the browser reading the rest of the page.

const gqProgramModule = typeof WebAssembly === 'object' ? (function compileProgram() {
  const text = atob(GQ_PROGRAM_WASM);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = text.charCodeAt(i);
  return WebAssembly.compile(bytes);
})() : undefined;
