#pragma once

// Lines of text in a few terminal styles, drawn so that text from outside
// cannot drive the terminal and a line never wraps.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Text attributes of a span; combine with |.
enum Style : unsigned {
    kPlain = 0,
    kBold = 1,
    kFaint = 2,
    kUnderline = 4,
    kBlue = 8,
    kGreen = 16,
};

// A piece of a line in one style. Its text is always drawn inert (see
// inertLine), so names from the network cannot drive the terminal; the
// style's own sequences are the only ones written.
struct Span {
    std::string text;
    unsigned style = kPlain;
};
using Line = std::vector<Span>;

// The text on one line, inert: control characters (line breaks included),
// DEL, C1 controls, invalid UTF-8 and the invisible format characters that
// reorder or hide text are written as escapes (\x1b, \n, \u202e).
std::string inertLine(std::string_view s);

// Columns a text takes on a terminal (wide East Asian characters count two,
// combining marks none).
std::size_t displayWidth(std::string_view s);

// The line in its styles, every span's text inert, cut to `limit` columns
// (0: no limit) with an ellipsis, ending in a line break. A line no wider
// than the terminal never wraps, so a drawing takes as many rows as it has
// lines and can be erased exactly.
std::string renderLine(const Line& line, std::size_t limit);

}  // namespace cli
