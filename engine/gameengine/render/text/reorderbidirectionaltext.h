// ReorderBidirectionalText: a text of mixed writing directions put into the
// order its characters are drawn in, left to right, by the Unicode
// bidirectional algorithm (GNU FriBidi).
#pragma once

#include "gameengine/core/base/string.h"

// Each line (ended by a line feed, with a carriage return before it kept at
// its end) is one paragraph: its direction is that of its first strong
// character, right to left when it has none. Characters keep their bytes
// and only move, except that brackets and other mirrored characters on right
// to left runs become their mirror images, Arabic letters take the
// presentation form their joining neighbours give them (isolated, initial,
// medial or final; lam and alef become one ligature), and the invisible
// direction marks (LRM, RLM, ALM, the embeddings, overrides and isolates) are
// left out. A sequence that is no UTF-8 moves as one U+FFFD would. Any thread.
// Specified with no engine user named.
String ReorderBidirectionalText(const String& text);
