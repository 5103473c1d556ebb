#pragma once
// The reader's steps, visible to tests: the frame, the separators, the viewport.

#include "reader.h"

namespace gq {

void read_article(TextConsole& console, ReaderState& reader, std::uint8_t& section_key);
void draw_viewport(TextConsole& console, const ReaderState& reader, std::int16_t top);
void draw_review_frame(TextConsole& console, const ViewBuffer& view_buffer);
void animate_separators(TextConsole& console);

// Row (1-15) of the scroll marker for a view offset: integer arithmetic only, since a
// floating-point quotient can land just below a whole number at the deepest position.
int marker_row(int top, int article_length);

}  // namespace gq
