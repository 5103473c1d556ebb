// The C side of EmscriptenPage, handed on to the page's script: Module.page (web/page.js).
// gq_page_wait_input and gq_page_sleep suspend the program through Asyncify; they must be
// listed in ASYNCIFY_IMPORTS.

mergeInto(LibraryManager.library, {
  // The 4000 bytes of the screen are read in place; menu is null or five ints.
  gq_page_show: function (cells, cursor_column, cursor_row, menu) {
    var view = null;
    if (menu !== 0) {
      var at = menu >> 2;
      view = { firstRow: HEAP32[at], lastRow: HEAP32[at + 1], labelColumn: HEAP32[at + 2],
               labelWidth: HEAP32[at + 3], barRow: HEAP32[at + 4] };
    }
    Module.page.show(HEAPU8.subarray(cells, cells + 4000), cursor_column, cursor_row, view);
  },

  // Copies the oldest key's bytes (at most `capacity`) into the buffer and its arrival time;
  // -1 when none. Nothing is allocated on the way.
  gq_page_take_input: function (buffer, capacity, at_ms) {
    return Module.page.takeInput(HEAPU8, buffer, capacity, HEAPF64, at_ms >> 3);
  },

  gq_page_wait_input: function (timeout_ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.waitInput(timeout_ms, function () { wakeUp(0); });
    });
  },

  gq_page_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleep(ms, function () { wakeUp(0); });
    });
  },

  gq_page_now_ms: function () { return performance.now(); },
  gq_page_wall_clock_ms: function () { return Date.now(); },
  gq_page_break_pressed: function () { return Module.page.breakPressed() ? 1 : 0; },
  gq_page_drop_input: function () { Module.page.dropInput(); },
  gq_page_record_wait: function (kind) { Module.page.recordWait(kind === 0 ? 'key' : 'delay'); },

  // Two 32-bit halves: without WASM_BIGINT a 64-bit value cannot cross into JavaScript.
  gq_page_record_seed: function (high, low) {
    Module.page.recordSeed(((BigInt(high >>> 0) << BigInt(32)) | BigInt(low >>> 0)).toString());
  },

  gq_page_record_key: function (character, scan_code, program_ms) {
    Module.page.recordKey(character, scan_code, program_ms);
  },

  gq_page_ended: function () { Module.page.ended(); },
});
