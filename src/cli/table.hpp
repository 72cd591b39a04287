#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// A text table: a header line and rows of cells, each column as wide as its
// widest cell (in Unicode code points) plus a padding of two spaces, every
// cell padded on the right, no separators. A cell holding line breaks spreads
// its row over several lines. With colour the header line is green and
// underlined and the first cell of each data line yellow; without, the layout
// is the same. Cells are shown inert: control characters other than the line
// break cannot reach the terminal.
class Table {
public:
    Table(std::vector<std::string> header, std::ostream& out, bool colour);

    // Cells beyond the header's count are dropped; missing ones are empty.
    void addRow(std::vector<std::string> cells);
    // Writes the header and every row added so far.
    void print() const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
    std::ostream* out_;
    bool colour_;
};

// Whether tables may be coloured: standard output is a terminal, NO_COLOR is
// unset or empty, and TERM is not "dumb".
bool colourWanted(bool outputIsTerminal);

}  // namespace cli
