#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/keys.hpp"
#include "cli/styled_text.hpp"

namespace cli {

// How items are drawn, by index into the items. An empty function means the
// default look: the item under the cursor as a bold pointer icon, a space and
// the text underlined; the others as two spaces and the text; after a choice
// the text itself; no details block.
struct SelectTemplates {
    std::function<Line(std::size_t)> active;
    std::function<Line(std::size_t)> inactive;
    // The chosen item's one-line text form, shown faint after a check mark.
    std::function<std::string(std::size_t)> selected;
    // Lines drawn below the window for the item under the cursor.
    std::function<std::vector<Line>(std::size_t)> details;
};

struct Select {
    std::string label;
    std::vector<std::string> items;
    SelectTemplates templates;
    std::size_t size = 5;    // items shown at once
    std::size_t cursor = 0;  // where the cursor starts
};

// Where the selector reads keys and draws. Raw key mode is applied only when
// `in` is a terminal; other input (a pipe, a file, /dev/null) is read as key
// bytes as it comes and its end aborts the selection, so it never hangs.
// `columns` limits the width of drawn lines (long ones end in "…"); 0 asks
// the output terminal and means no limit when it is not one.
struct SelectIo {
    int in = 0;
    int out = 1;
    std::size_t columns = 0;
};

// The selection was aborted with Ctrl-C (or SIGINT), or the input ended
// (Ctrl-D, end of file, a closed terminal).
const base::Error& ErrInterrupt();  // "^C"
const base::Error& ErrEOF();        // "^D"

// Shows the list and returns the index of the chosen item. The cursor is
// hidden while it runs, and on every way out (choice, abort, SIGTERM,
// SIGHUP, SIGQUIT, a closed terminal) the drawing is cleared and the terminal
// put back as it was found; after a choice one line stays: a green check
// mark and the chosen item's text form. A terminating signal takes its
// effect after that clean-up. Callers flush their own buffered output first:
// the selector writes to the descriptor directly.
base::Result<std::size_t> runSelect(const Select& select, const SelectIo& io = {});

// The cursor and the visible window over `count` items, `size` at a time.
struct ListWindow {
    std::size_t count = 0;
    std::size_t size = 5;
    std::size_t cursor = 0;
    std::size_t start = 0;

    ListWindow(std::size_t count, std::size_t size, std::size_t cursor);
    // Up and Down move the cursor by one, Left and Right by a window; the
    // window follows the cursor. Returns whether anything changed.
    bool move(Key key);
    std::size_t end() const;  // one past the last visible item
};

}  // namespace cli
