// The cell buffer and the console operations: cells, cursor, printing with
// its four control bytes, wrap and scroll, numbers, clearing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/screen.h"
#include "support/common/screen_cells.h"
#include "support/common/test_names.h"

namespace qvn {
namespace {

// Checks an 80 by 25 cell buffer through the global `screen`, which the console operations write
// and the tests read back, either directly or through cell_char, cell_attr and row_text. SetUp
// runs first and gives a known state, every cell a '.' in 0x47 and the cursor at 1,1, so that a
// written cell stands out from one left alone. A test then places the cursor, prints or writes,
// and compares cells, cursor, bells or row marks. The two parameterized fixtures derive from this
// one and start from the same state. Positions count from 1, column first.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole struct is replaced because the screen is shared by the tests and bells adds
        // up: the control byte cases expect exact totals, such as 3 after three "\a".
        screen = TextScreen{};
        // A screen full of something else, so every write can be seen.
        fill_screen('.', 0x47);
        set_text_attribute(kAttrText);
        set_cursor(1, 1);
    }
};

TEST_F(ScreenTest, CellIsCharacterThenAttributeInRowOrder) {
    write_cell(3, 2, 0xC9, 0x0F);
    // Two bytes a cell, 80 cells a row, positions from 1: column 3 of row 2 is cell 80 + 2 = 82,
    // so its character is byte 164 and its attribute byte 165.
    int offset = ((2 - 1) * kScreenColumns + (3 - 1)) * 2;
    EXPECT_EQ(screen.cells[offset], 0xC9);
    EXPECT_EQ(screen.cells[offset + 1], 0x0F);
    EXPECT_EQ(cell_char(3, 2), 0xC9);
    EXPECT_EQ(cell_attr(3, 2), 0x0F);
}

TEST_F(ScreenTest, WritingCellsDoesNotMoveTheCursor) {
    // The cursor is put away from both cells written below, so a write that dragged it along would
    // show.
    set_cursor(10, 12);
    write_cell(1, 1, 'A', 0x30);
    write_attribute(2, 1, 0x00);
    EXPECT_EQ(screen.cursorX, 10);
    EXPECT_EQ(screen.cursorY, 12);
}

TEST_F(ScreenTest, WriteAttributeKeepsTheCharacter) {
    // The last position still inside the screen, bytes 3998 and 3999 of the buffer.
    write_cell(80, 25, 'Z', 0x0F);
    write_attribute(80, 25, 0x00);
    EXPECT_EQ(cell_char(80, 25), 'Z');
    EXPECT_EQ(cell_attr(80, 25), 0x00);
}

TEST_F(ScreenTest, WritesOutsideTheScreenChangeNothing) {
    TextScreen before = screen;
    // One step out on each side, then both coordinates out. Without a range check {81, 1} would
    // give offset 160, which is column 1 of row 2: a wrong cell inside the buffer, which no memory
    // fault would reveal.
    const int positions[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, -5}, {81, 26}};
    for (const auto& p : positions) {
        write_cell(p[0], p[1], 'X', 0x30);
        write_attribute(p[0], p[1], 0x30);
    }
    EXPECT_EQ(std::memcmp(before.cells, screen.cells, sizeof screen.cells), 0);
}

// Each operation marks the rows where it changed a cell, and no other: the
// renderer looks only at marked rows, and a repaint of the same text marks none.
TEST_F(ScreenTest, OperationsMarkExactlyTheRowsTheyChange) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer, so an operation can use only
        // constants and globals such as `screen`.
        void (*operation)();
        // Bit y - 1 stands for row y: a change in row 3 gives 1u << 2, one in row 25 gives 1u <<
        // 24.
        uint32_t marks;
    };
    const Case cases[] = {
        {"a new character", [] { write_cell(5, 3, 'X', 0x47); }, 1u << 2},
        {"a new attribute in write_cell", [] { write_cell(80, 25, '.', 0x30); }, 1u << 24},
        {"the same cell again", [] { write_cell(5, 3, '.', 0x47); }, 0},
        {"a new attribute", [] { write_attribute(1, 1, 0x00); }, 1u << 0},
        {"the same attribute", [] { write_attribute(1, 1, 0x47); }, 0},
        {"outside the screen",
         [] {
             write_cell(81, 3, 'X', 0x30);
             write_attribute(1, 26, 0x30);
         },
         0},
        {"text over two rows",
         [] {
             // Columns 79 and 80 of row 4 take "ab" and the wrap puts "c" in row 5, hence bits 3
             // and 4.
             set_cursor(79, 4);
             print_text("abc");
         },
         (1u << 3) | (1u << 4)},
        {"text as it stands",
         [] {
             // Three dots in 0x47 rewrite what is there, then "\r" and "\b" only move the cursor.
             // The attribute has to be set to the background's 0x47, or the dots would change
             // colour and mark row 6.
             set_cursor(1, 6);
             set_text_attribute(0x47);
             print_text("...\r\b");
         },
         0},
        {"a line feed on the last row scrolls",
         [] {
             // A scroll marks all the rows, even here, where rows 1 to 24 hold the same dots
             // before and after it.
             set_cursor(1, 25);
             print_text("\n");
         },
         kAllRows},
        {"a clear", [] { clear_screen(); }, kAllRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the dots back, since the one before may have changed them. The marks are
        // zeroed after this call, not before, so that none left by the setup itself are counted.
        SetUp();
        screen.changedRows = 0;
        c.operation();
        EXPECT_EQ(screen.changedRows, c.marks);
    }
}

TEST_F(ScreenTest, PrintStoresBytesInTheCurrentAttributeAndLeavesCursorAfter) {
    set_text_attribute(0x1E);
    set_cursor(5, 3);
    print_text("50% off");
    EXPECT_EQ(row_text(5, 3, 7), "50% off");
    for (int x = 5; x < 12; ++x) EXPECT_EQ(cell_attr(x, 3), 0x1E) << "column " << x;
    // Seven bytes from column 5 fill columns 5 to 11. Column 12, where the cursor stops, keeps the
    // background's character and colour.
    EXPECT_EQ(cell_char(12, 3), '.');
    EXPECT_EQ(cell_attr(12, 3), 0x47);
    EXPECT_EQ(screen.cursorX, 12);
    EXPECT_EQ(screen.cursorY, 3);
}

TEST_F(ScreenTest, FormatDirectivesArePlainText) {
    set_cursor(1, 4);
    // If the text were passed on as a printf format, these would read arguments that were never
    // given, and %n would write through one.
    print_text("%s%d%n%%");
    EXPECT_EQ(row_text(1, 4, 8), "%s%d%n%%");
}

TEST_F(ScreenTest, BytesAbove0x7FAreCharactersToo) {
    set_cursor(1, 1);
    // Where char is signed, 0xC9 is a negative number, yet the cell must hold 201. 0x01 and 0x1B
    // take a cell each like any other character, so five bytes bring the cursor to column 6.
    print_text("\xC9\xCD\xFF\x01\x1B");
    EXPECT_EQ(cell_char(1, 1), 0xC9);
    EXPECT_EQ(cell_char(2, 1), 0xCD);
    EXPECT_EQ(cell_char(3, 1), 0xFF);
    EXPECT_EQ(cell_char(4, 1), 0x01);
    EXPECT_EQ(cell_char(5, 1), 0x1B);
    EXPECT_EQ(screen.cursorX, 6);
}

struct ControlCase {
    const char* name;
    int startX, startY;
    const char* text;
    int endX, endY;
    // The total expected in screen.bells, which starts at 0 for each case.
    uint32_t bells;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the type; without
// it a case is printed as raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// ScreenTest already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScreenControlByteTest : public ScreenTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ScreenControlByteTest, MovesTheCursorAndWritesNoCell) {
    const ControlCase& c = GetParam();
    TextScreen before = screen;
    set_cursor(c.startX, c.startY);
    print_text(c.text);
    EXPECT_EQ(screen.cursorX, c.endX);
    EXPECT_EQ(screen.cursorY, c.endY);
    EXPECT_EQ(screen.bells, c.bells);
    EXPECT_EQ(std::memcmp(before.cells, screen.cells, sizeof screen.cells), 0);
}

// Backspace from column 1 goes to column 80 of the row above, and at 1,1 it stays: from 3,1 three
// of them give columns 2, 1 and 1. A line feed case has to start above row 25, because a scroll
// there would change cells and fail the comparison.
INSTANTIATE_TEST_SUITE_P(Controls, ScreenControlByteTest,
                         ::testing::Values(ControlCase{"LineFeedKeepsColumn", 7, 3, "\n", 7, 4, 0},
                                           ControlCase{"CarriageReturn", 7, 3, "\r", 1, 3, 0},
                                           ControlCase{"CrLf", 40, 10, "\r\n", 1, 11, 0},
                                           ControlCase{"BackspaceOneColumn", 7, 3, "\b", 6, 3, 0},
                                           ControlCase{"BackspaceFromColumnOneGoesUp", 1, 3, "\b", 80, 2, 0},
                                           ControlCase{"BackspaceNeverAboveRowOne", 1, 1, "\b\b", 1, 1, 0},
                                           ControlCase{"BackspaceAlongRowOne", 3, 1, "\b\b\b", 1, 1, 0},
                                           ControlCase{"Bell", 7, 3, "\a", 7, 3, 1},
                                           ControlCase{"ThreeBells", 7, 3, "\a\a\a", 7, 3, 3}),
                         test::ParamName());

TEST_F(ScreenTest, BackspaceThenPrintOverwrites) {
    set_cursor(1, 2);
    // Backspace moves without erasing: it returns to column 2, where "c" replaces "b".
    print_text("ab\bc");
    EXPECT_EQ(row_text(1, 2, 3), "ac.");
    EXPECT_EQ(screen.cursorX, 3);
}

TEST_F(ScreenTest, TextWrapsAfterColumn80) {
    set_cursor(79, 5);
    print_text("abcd");
    EXPECT_EQ(cell_char(79, 5), 'a');
    EXPECT_EQ(cell_char(80, 5), 'b');
    EXPECT_EQ(row_text(1, 6, 3), "cd.");
    EXPECT_EQ(screen.cursorX, 3);
    EXPECT_EQ(screen.cursorY, 6);
}

TEST_F(ScreenTest, FullRowLeavesCursorAtStartOfNextRow) {
    set_cursor(1, 5);
    // The wrap comes with the eightieth character, not with the one after it. A "\r\n" printed
    // after a full row would therefore leave row 6 as it is and go on to row 7.
    print_text(std::string(80, 'x').c_str());
    EXPECT_EQ(screen.cursorX, 1);
    EXPECT_EQ(screen.cursorY, 6);
    EXPECT_EQ(cell_char(1, 6), '.');
}

// Marks each row with its own letter in column 1, to follow rows when they move.
void mark_rows() {
    // Row 1 gets 'A' and row 25 gets 'Y'.
    for (int y = 1; y <= kScreenRows; ++y) write_cell(1, y, static_cast<uint8_t>('A' + y - 1), 0x0F);
}

// After mark_rows and `count` scrolls, row y holds what row y + count held,
// and the rows that came in at the bottom are blank in the current attribute.
void expect_scrolled_by(int count) {
    for (int y = 1; y <= kScreenRows - count; ++y) EXPECT_EQ(cell_char(1, y), 'A' + y - 1 + count) << "row " << y;
    // Row 25 is left to the caller, which may have printed there after the scroll. For a count of
    // 2 this checks row 24; for 0 or 1 it checks nothing.
    for (int y = kScreenRows - count + 1; y < kScreenRows; ++y) {
        EXPECT_EQ(row_text(1, y, kScreenColumns), std::string(kScreenColumns, ' ')) << "row " << y;
    }
}

TEST_F(ScreenTest, PrintingPastTheLastCellScrollsUpOneRow) {
    mark_rows();
    set_text_attribute(0x1E);
    set_cursor(80, 25);
    // The character is stored first and the step past column 80 then scrolls, so it moves up with
    // its row. The row that comes in takes the 0x1E set above, not the background's 0x47.
    print_text("!");
    expect_scrolled_by(1);
    // The old last row, with its "!" in column 80, is now row 24.
    EXPECT_EQ(cell_char(80, 24), '!');
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(cell_char(x, 25), ' ') << "column " << x;
        EXPECT_EQ(cell_attr(x, 25), 0x1E) << "column " << x;
    }
    EXPECT_EQ(screen.cursorX, 1);
    EXPECT_EQ(screen.cursorY, 25);
}

TEST_F(ScreenTest, PrintingGoesOnInRow25AfterAScroll) {
    mark_rows();
    set_cursor(79, 25);
    print_text("abcd");
    expect_scrolled_by(1);
    EXPECT_EQ(row_text(79, 24, 2), "ab");
    EXPECT_EQ(row_text(1, 25, 3), "cd ");
    EXPECT_EQ(screen.cursorX, 3);
    EXPECT_EQ(screen.cursorY, 25);
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrolls) {
    mark_rows();
    set_cursor(10, 25);
    // Each line feed scrolls once and keeps column 10: the 'Y' of row 25 ends in row 23, with rows
    // 24 and 25 blank.
    print_text("\n\n");
    expect_scrolled_by(2);
    EXPECT_EQ(row_text(1, 25, kScreenColumns), std::string(kScreenColumns, ' '));
    EXPECT_EQ(screen.cursorX, 10);
    EXPECT_EQ(screen.cursorY, 25);
}

TEST_F(ScreenTest, LineFeedAboveTheLastRowDoesNotScroll) {
    mark_rows();
    set_cursor(10, 24);
    print_text("\n");
    expect_scrolled_by(0);
    EXPECT_EQ(screen.cursorX, 10);
    EXPECT_EQ(screen.cursorY, 25);
}

TEST_F(ScreenTest, MessageLinesPrintFromTheTopLeft) {
    clear_screen();
    print_text("one\r\ntwo\r\n");
    EXPECT_EQ(row_text(1, 1, 4), "one ");
    EXPECT_EQ(row_text(1, 2, 4), "two ");
    EXPECT_EQ(screen.cursorX, 1);
    EXPECT_EQ(screen.cursorY, 3);
}

TEST_F(ScreenTest, CursorOutsideTheScreenIsBroughtToItsEdge) {
    set_cursor(0, 0);
    EXPECT_EQ(screen.cursorX, 1);
    EXPECT_EQ(screen.cursorY, 1);
    set_cursor(200, 90);
    EXPECT_EQ(screen.cursorX, 80);
    EXPECT_EQ(screen.cursorY, 25);
    // Filling the last cell scrolls the screen, which is why the "q" is looked for in row 24.
    print_text("q");
    EXPECT_EQ(cell_char(80, 24), 'q');
}

struct UnsignedCase {
    uint32_t value;
    const char* shown;
};

void PrintTo(const UnsignedCase& c, std::ostream* os) { *os << c.shown; }

class ScreenPrintUnsignedTest : public ScreenTest, public ::testing::WithParamInterface<UnsignedCase> {};

TEST_P(ScreenPrintUnsignedTest, DigitsOnlyNoSignNoFill) {
    const UnsignedCase& c = GetParam();
    set_cursor(40, 2);
    print_unsigned(c.value);
    int n = static_cast<int>(std::strlen(c.shown));
    EXPECT_EQ(row_text(40, 2, n), c.shown);
    // The background is still there just after the last digit, so nothing was padded.
    EXPECT_EQ(cell_char(40 + n, 2), '.');
    EXPECT_EQ(screen.cursorX, 40 + n);
}

// 0 must still give one digit, 2147483648 is the first value that would turn negative as a signed
// 32-bit number, and 4294967295 is the largest, with ten digits.
INSTANTIATE_TEST_SUITE_P(Values, ScreenPrintUnsignedTest,
                         ::testing::Values(UnsignedCase{0, "0"}, UnsignedCase{7, "7"}, UnsignedCase{10, "10"},
                                           UnsignedCase{45, "45"}, UnsignedCase{100, "100"},
                                           UnsignedCase{2147483647u, "2147483647"},
                                           UnsignedCase{2147483648u, "2147483648"},
                                           UnsignedCase{1000000000u, "1000000000"},
                                           UnsignedCase{4294967295u, "4294967295"}),
                         test::ParamName());

TEST_F(ScreenTest, ClearScreenBlanksEveryCellInTheCurrentAttribute) {
    // The second pass starts from a screen of spaces, so the attributes have to be written as well
    // as the characters. uint8_t{...} gives both elements one type, which a braced list in a
    // range-for needs.
    for (uint8_t attribute : {kAttrMessage, uint8_t{0x1E}}) {
        set_text_attribute(attribute);
        set_cursor(30, 20);
        clear_screen();
        for (int y = 1; y <= kScreenRows; ++y) {
            for (int x = 1; x <= kScreenColumns; ++x) {
                ASSERT_EQ(cell_char(x, y), ' ') << x << "," << y;
                ASSERT_EQ(cell_attr(x, y), attribute) << x << "," << y;
            }
        }
        EXPECT_EQ(screen.cursorX, 1);
        EXPECT_EQ(screen.cursorY, 1);
    }
}

TEST_F(ScreenTest, CursorShapeIsKept) {
    set_cursor_shape(CursorShape::Hidden);
    EXPECT_EQ(screen.cursorShape, CursorShape::Hidden);
    set_cursor_shape(CursorShape::Normal);
    EXPECT_EQ(screen.cursorShape, CursorShape::Normal);
}

}  // namespace
}  // namespace qvn
