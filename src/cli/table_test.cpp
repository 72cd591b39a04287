#include "cli/table.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace cli {
namespace {

std::string render(std::vector<std::string> header, std::vector<std::vector<std::string>> rows, bool colour) {
    std::ostringstream out;
    Table t(std::move(header), out, colour);
    for (auto& r : rows) t.addRow(std::move(r));
    t.print();
    return out.str();
}

TEST(Table, ColumnsAreWidestCellInCodePointsPlusTwo) {
    // "héllo" is five code points in six bytes: its column is 7 wide, like
    // a five-letter ASCII cell would make it.
    EXPECT_EQ(render({"Name", "Value"}, {{"h\xC3\xA9llo", "1"}, {"ab", "22"}}, false),
              "Name   Value  \n"
              "h\xC3\xA9llo  1      \n"
              "ab     22     \n");
}

TEST(Table, HeaderAloneWithoutRows) {
    EXPECT_EQ(render({"Version", "Created At", "Created By"}, {}, false), "Version  Created At  Created By  \n");
}

TEST(Table, CellsBeyondTheHeaderDroppedMissingOnesEmpty) {
    EXPECT_EQ(render({"A", "B"}, {{"1", "2", "3"}, {"x"}}, false), "A  B  \n1  2  \nx     \n");
}

TEST(Table, LineBreaksSpreadARowOverSeveralLines) {
    EXPECT_EQ(render({"Name", "Description"}, {{"web", "first\nsecond line\nthird"}, {"a\nb", "c"}}, false),
              "Name  Description  \n"
              "web   first        \n"
              "      second line  \n"
              "      third        \n"
              "a     c            \n"
              "b                  \n");
}

TEST(Table, ColourWrapsHeaderLineAndEachFirstCell) {
    EXPECT_EQ(render({"Name", "Value"}, {{"a", "b"}, {"c\nd", "e"}}, true),
              "\x1b[32;4mName  Value  \n\x1b[0m"
              "\x1b[33ma     \x1b[0mb      \n"
              "\x1b[33mc     \x1b[0me      \n"
              "\x1b[33md     \x1b[0m       \n");
}

TEST(Table, ControlSequencesInCellsAreShownInert) {
    // An escape sequence from the network must not retitle or clear the
    // terminal; it is shown as text and its width counted as shown.
    EXPECT_EQ(render({"Name"}, {{"x\x1b[2Jy"}}, false), "Name       \nx\\x1b[2Jy  \n");
}

}  // namespace
}  // namespace cli
