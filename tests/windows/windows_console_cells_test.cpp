// Cells as console cells: the attribute byte goes to the console as it is,
// the character as its code page 437 glyph; hidden cells are blanks on black.
// And the changed part of a row, which is all that gets written.
#include <gtest/gtest.h>

#include <cstring>

#include "console/screen.h"
#include "host/windows/console_output.h"

namespace qvn {
namespace {

// Checks how a screen cell, a character byte with an attribute byte, becomes a console glyph with
// attributes, and how the changed part of a row is found. The first tests run console_cell over a
// table and then over all 256 bytes. The others alter single bytes in one of two zeroed screens
// and ask changed_span for the first and last differing column of a row.
struct CellCase {
    const char* what;
    uint8_t character;
    uint8_t attribute;
    wchar_t glyph;
    uint16_t attributes;
};

// A cell is hidden when the two halves of its attribute are equal, as in 0x77 or 0xCC, and then
// becomes a blank with attribute 0. 0x8F has halves 8 and F, so it is shown unchanged. A zero
// character also gives a blank but keeps its attribute.
const CellCase kCellCases[] = {
    {"frame corner", 0xC9, 0x0F, 0x2554, 0x0F},
    {"double line", 0xCD, 0x0F, 0x2550, 0x0F},
    {"highlight: black on cyan", 'S', 0x30, L'S', 0x30},
    {"message text: light grey", 'T', 0x07, L'T', 0x07},
    {"bright yellow on blue, bits as they are", 'Y', 0x1E, L'Y', 0x1E},
    {"bit 7 passes unchanged", 'B', 0x8F, L'B', 0x8F},
    {"0x01 is a smiley, not a control", 0x01, 0x07, 0x263A, 0x07},
    {"0x1B is an arrow, not an escape", 0x1B, 0x07, 0x2190, 0x07},
    {"0x7F is a house", 0x7F, 0x07, 0x2302, 0x07},
    {"0x82 is e acute", 0x82, 0x0F, 0x00E9, 0x0F},
    {"0xFF is a no-break space", 0xFF, 0x07, 0x00A0, 0x07},
    {"0x00 is a blank", 0x00, 0x0F, L' ', 0x0F},
    {"hidden cell", 'H', 0x00, L' ', 0x00},
    {"foreground equal to background", 'G', 0x77, L' ', 0x00},
    {"bright foreground on bright background of the same colour", 'X', 0xCC, L' ', 0x00},
};

TEST(WindowsConsoleCells, EachCellShowsItsGlyphInItsAttribute) {
    for (const CellCase& c : kCellCases) {
        ConsoleCell cell = console_cell(c.character, c.attribute);
        EXPECT_EQ(static_cast<uint32_t>(cell.glyph), static_cast<uint32_t>(c.glyph)) << c.what;
        EXPECT_EQ(cell.attributes, c.attributes) << c.what;
    }
}

TEST(WindowsConsoleCells, NoByteReachesTheConsoleAsAControlCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        // 0x0F has different halves, so no cell is hidden; a hiding attribute would turn each byte
        // into a blank and the test would prove nothing.
        ConsoleCell cell = console_cell(static_cast<uint8_t>(byte), 0x0F);
        EXPECT_GE(static_cast<uint32_t>(cell.glyph), 0x20u) << byte;
        EXPECT_NE(static_cast<uint32_t>(cell.glyph), 0x7Fu) << byte;
    }
}

class WindowsChangedSpan : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(now, 0, sizeof now);
        std::memset(shown, 0, sizeof shown);
    }
    // A cell takes two bytes, the character and then the attribute, hence the + 1. XOR with a
    // non-zero number is sure to change the byte.
    void change_attribute(int column, int row) { now[(row * kScreenColumns + column) * 2 + 1] ^= 0x30; }
    void change_character(int column, int row) { now[(row * kScreenColumns + column) * 2] ^= 0x41; }
    uint8_t now[kScreenRows * kScreenColumns * 2];
    uint8_t shown[kScreenRows * kScreenColumns * 2];
    int first = -1;
    int last = -1;
};

TEST_F(WindowsChangedSpan, AnUnchangedRowIsNotWritten) {
    // The change lies in row 4 and the rows on both sides are asked, which catches a search that
    // runs over a row's edge.
    change_attribute(10, 4);
    EXPECT_FALSE(changed_span(now, shown, 3, &first, &last));
    EXPECT_FALSE(changed_span(now, shown, 5, &first, &last));
}

TEST_F(WindowsChangedSpan, OneChangedAttributeIsOneCell) {
    change_attribute(10, 4);
    ASSERT_TRUE(changed_span(now, shown, 4, &first, &last));
    EXPECT_EQ(first, 10);
    EXPECT_EQ(last, 10);
}

TEST_F(WindowsChangedSpan, TheSpanRunsFromTheFirstToTheLastChange) {
    change_character(3, 0);
    change_attribute(70, 0);
    // Columns 4 to 69 did not change but belong to the span, as it is one unbroken run.
    ASSERT_TRUE(changed_span(now, shown, 0, &first, &last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 70);
}

TEST_F(WindowsChangedSpan, ChangesInTheOuterColumnsOfTheLastRow) {
    // The first and the last cell of the last row, the second being the end of both arrays.
    change_character(0, kScreenRows - 1);
    change_character(kScreenColumns - 1, kScreenRows - 1);
    ASSERT_TRUE(changed_span(now, shown, kScreenRows - 1, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, kScreenColumns - 1);
}

}  // namespace
}  // namespace qvn
