/*
 * Buffers rows, then in print splits each cell at line breaks into physical lines. Each column is
 * sized to its widest header or line in code points plus kPadding, and everything is written as
 * one string before a flush. addRow normalises every row to the header's column count and passes
 * each cell through base::inert, so print can index widths by column. Colour adds fixed SGR
 * sequences around the header line and each first cell; these never enter the width counts.
 */
#include "cli/table.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"

namespace cli {
namespace {

constexpr std::size_t kPadding = 2;
constexpr std::string_view kHeaderStyle = "\x1b[32;4m";
constexpr std::string_view kFirstCellStyle = "\x1b[33m";
constexpr std::string_view kReset = "\x1b[0m";

// Always returns at least one element: an empty cell gives [""], and "a\n" gives ["a", ""], so a
// trailing break adds a blank line.
std::vector<std::string> splitLines(const std::string& cell) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto nl = cell.find('\n', start);
        lines.push_back(cell.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return lines;
        start = nl + 1;
    }
}

void writePadded(std::string& line, const std::string& cell, std::size_t width) {
    line += cell;
    // Pads by code point count. The min keeps the unsigned subtraction from wrapping when a cell
    // is longer than width.
    line.append(width - std::min(width, base::runeCount(cell)), ' ');
}

}  // namespace

Table::Table(std::vector<std::string> header, std::ostream& out, bool colour)
    : header_(std::move(header)), out_(&out), colour_(colour) {}

void Table::addRow(std::vector<std::string> cells) {
    // Drops cells beyond the header or fills missing ones with empty strings, so every row has
    // header_.size() cells.
    cells.resize(header_.size());
    for (auto& cell : cells) cell = base::inert(cell);
    rows_.push_back(std::move(cells));
}

void Table::print() const {
    // A row whose cells hold line breaks becomes several physical lines.
    std::vector<std::vector<std::string>> lines;
    for (const auto& row : rows_) {
        std::vector<std::vector<std::string>> split;
        std::size_t height = 1;
        for (const auto& cell : row) {
            split.push_back(splitLines(cell));
            height = std::max(height, split.back().size());
        }
        for (std::size_t n = 0; n < height; ++n) {
            std::vector<std::string> line;
            // Cells with fewer lines get empty strings, so later columns stay aligned on
            // continuation lines.
            for (const auto& cellLines : split) line.push_back(n < cellLines.size() ? cellLines[n] : std::string());
            lines.push_back(std::move(line));
        }
    }

    std::vector<std::size_t> widths;
    for (const auto& h : header_) widths.push_back(base::runeCount(h));
    for (const auto& line : lines) {
        // The resize in addRow guarantees line.size() equals header_.size(), which keeps widths[c]
        // in range.
        for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], base::runeCount(line[c]));
    }
    for (auto& w : widths) w += kPadding;

    std::string text;
    if (colour_) text += kHeaderStyle;
    for (std::size_t c = 0; c < header_.size(); ++c) writePadded(text, header_[c], widths[c]);
    text += '\n';
    // The reset is written after the line break, so the header style also covers the padding.
    if (colour_) text += kReset;
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            // Only column 0 is styled, padding included, and continuation lines of a multi-line
            // row get the same style.
            const bool styled = colour_ && c == 0;
            if (styled) text += kFirstCellStyle;
            writePadded(text, line[c], widths[c]);
            if (styled) text += kReset;
        }
        text += '\n';
    }
    *out_ << text;
    out_->flush();
}

bool colourWanted(bool outputIsTerminal) {
    if (!outputIsTerminal) return false;
    // NO_COLOR only counts when it is set and non-empty, and TERM disables colour only when it is
    // exactly "dumb".
    if (const char* noColor = std::getenv("NO_COLOR"); noColor != nullptr && *noColor != '\0') return false;
    if (const char* term = std::getenv("TERM"); term != nullptr && std::string_view(term) == "dumb") return false;
    return true;
}

}  // namespace cli
