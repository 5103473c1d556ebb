'use strict';
// The program's WebAssembly, carried gzip-compressed in the page (GQ_PROGRAM_WASM_GZIP, put in by
// assemble.mjs). This script comes first so that inflating and compiling it overlap with the
// browser reading the rest of the page.

const gqProgramModule = (async function compileProgram() {
  const text = atob(GQ_PROGRAM_WASM_GZIP);
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < packed.length; ++i) packed[i] = text.charCodeAt(i);
  const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return WebAssembly.compile(await new Response(inflated).arrayBuffer());
})();
