// The painter on the cell buffer: frame and title, the four screens with
// their highlight, hiding by attribute, the painter's memory, digit_count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/little_endian.h"
#include "support/common/savedata_files.h"
#include "support/common/screen_cells.h"
#include "support/common/test_names.h"
#include "support/posix/io_faults.h"

namespace qvn {
namespace {

// A piece of a list row that must show: text from column x in attribute attr.
struct Shown {
    int x;
    std::string text;
    uint8_t attr;
};

// Row y of the list area shows exactly the pieces given: every other cell
// from column 2 to 79 is hidden.
void expect_list_row(int y, const std::vector<Shown>& pieces) {
    bool covered[kScreenColumns + 1] = {};
    for (const Shown& piece : pieces) {
        EXPECT_EQ(row_text(piece.x, y, static_cast<int>(piece.text.size())), piece.text) << "row " << y;
        for (size_t i = 0; i < piece.text.size(); ++i) {
            int x = piece.x + static_cast<int>(i);
            covered[x] = true;
            EXPECT_EQ(cell_attr(x, y), piece.attr) << "column " << x << ", row " << y;
        }
    }
    for (int x = 2; x <= 79; ++x) {
        if (!covered[x]) {
            EXPECT_EQ(cell_attr(x, y), kAttrHidden) << "column " << x << ", row " << y;
        }
    }
}

void expect_hidden_rows(int firstRow, int lastRow) {
    for (int y = firstRow; y <= lastRow; ++y) expect_list_row(y, {});
}

void expect_frame() {
    EXPECT_EQ(cell_char(1, 1), 0xC9);
    EXPECT_EQ(cell_char(80, 1), 0xBB);
    EXPECT_EQ(cell_char(1, 25), 0xC8);
    EXPECT_EQ(cell_char(80, 25), 0xBC);
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(cell_attr(x, 1), kAttrText) << "column " << x;
        EXPECT_EQ(cell_attr(x, 25), kAttrText) << "column " << x;
    }
    for (int x = 2; x <= 79; ++x) EXPECT_EQ(cell_char(x, 25), 0xCD) << "column " << x;
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(cell_char(1, y), 0xBA) << "row " << y;
        EXPECT_EQ(cell_char(80, y), 0xBA) << "row " << y;
        EXPECT_EQ(cell_attr(1, y), kAttrText) << "row " << y;
        EXPECT_EQ(cell_attr(80, y), kAttrText) << "row " << y;
    }
    // Top border: ╡, a blank, the title, a blank, ╞, then the line again.
    const int titleLength = static_cast<int>(std::strlen(kTitle));
    EXPECT_EQ(cell_char(2, 1), 0xB5);
    EXPECT_EQ(cell_char(3, 1), ' ');
    EXPECT_EQ(row_text(4, 1, titleLength), "Qorvane Saved Game Editor");
    EXPECT_EQ(cell_char(4 + titleLength, 1), ' ');
    EXPECT_EQ(cell_char(5 + titleLength, 1), 0xC6);
    for (int x = 6 + titleLength; x <= 79; ++x) EXPECT_EQ(cell_char(x, 1), 0xCD) << "column " << x;
}

int count_highlighted_cells() {
    int count = 0;
    for (int y = 1; y <= kScreenRows; ++y) {
        for (int x = 1; x <= kScreenColumns; ++x) count += cell_attr(x, y) == kAttrHighlight;
    }
    return count;
}

class PainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the terminal showed before the program started.
        screen = TextScreen{};
        fill_screen('P', kAttrMessage);
        set_text_attribute(kAttrText);
        build_field_catalogue();
        init_editor_state();
        saveNames.count = 0;
        characters.count = 0;
    }

    void TearDown() override { close_open_save(); }

    // Enters `mode` with its cursor at (top, row), as a transition does.
    void enter(ScreenMode mode, int32_t count, ListCursor cursor) {
        ListCursor* target = mode == SaveList        ? &editor.saveListCursor
                             : mode == CharacterList ? &editor.characterListCursor
                             : mode == CategoryMenu  ? &editor.categoryMenuCursor
                                                     : &editor.fieldListCursor;
        *target = cursor;
        enter_screen(mode, *target, count);
    }

    void add_character(const char* name, int32_t anchor) {
        std::snprintf(characters.names[characters.count], kCharacterNameSize, "%s", name);
        characters.anchors[characters.count] = anchor;
        ++characters.count;
    }

    // A save file of `size` zero bytes, opened as the open save.
    void open_save_of_size(int size) {
        savePath_ = folder_.file("test.sav");
        ASSERT_TRUE(test::write_bytes(savePath_, std::vector<unsigned char>(size, 0)));
        int error = 0;
        openSave = host_open_save((folder_.path() + "/").c_str(), "test.sav", &error);
        ASSERT_TRUE(is_open(openSave)) << "error " << error;
    }

    // Stores `value` little-endian at `position` of the save file, past the editor.
    void put_value(int32_t position, uint32_t value) {
        std::vector<unsigned char> bytes = test::read_bytes(savePath_);
        ASSERT_LE(static_cast<size_t>(position) + 4, bytes.size());
        store_le32(&bytes[position], value);
        ASSERT_TRUE(test::write_bytes(savePath_, bytes));
    }

    // Shows the field list of category `category` for one character whose
    // anchor is kAnchor, with the cursor at (top, row).
    void show_fields(int category, ListCursor cursor) {
        const FieldCategory& c = fieldCatalogue.categories[category];
        editor.fieldTable = c.entries;
        enter(FieldList, c.entryCount, cursor);
    }

    static constexpr int32_t kAnchor = 3000;
    test::TempFolder folder_;
    std::string savePath_;
};

TEST_F(PainterTest, FirstPaintDrawsFrameTitleAndListAndHidesTheRest) {
    test::show_save_names({"alpha.sav", "beta.sav", "gamma.sav"});
    paint_list();
    expect_frame();
    expect_list_row(2, {{2, "alpha.sav", kAttrHighlight}});
    expect_list_row(3, {{2, "beta.sav", kAttrText}});
    expect_list_row(4, {{2, "gamma.sav", kAttrText}});
    expect_hidden_rows(5, 24);
    EXPECT_EQ(editor.lastDrawnMode, SaveList);
    EXPECT_EQ(editor.lastDrawnSelection, 1);
}

TEST_F(PainterTest, FrameHidesTheInteriorWithoutErasingIt) {
    paint_frame();
    expect_frame();
    expect_hidden_rows(2, 24);
    // Hidden by attribute only: the old characters are still there.
    EXPECT_EQ(cell_char(2, 2), 'P');
    EXPECT_EQ(cell_char(79, 24), 'P');
}

// An empty save folder: the frame and title, no highlight, and one line in
// the list area that says the folder holds no save; where saves were left
// out, the note under the list says why instead.
TEST_F(PainterTest, EmptyListShowsFrameAndTitleAndNoHighlight) {
    const std::string line = "The save folder holds no .sav file.";
    test::show_save_names({});
    paint_list();
    expect_frame();
    EXPECT_EQ(row_text(2, 2, static_cast<int>(line.size())), line);
    for (int x = 2; x < 2 + static_cast<int>(line.size()); ++x) EXPECT_EQ(cell_attr(x, 2), kAttrText);
    for (int x = 2 + static_cast<int>(line.size()); x <= 79; ++x) EXPECT_EQ(cell_attr(x, 2), kAttrHidden);
    expect_hidden_rows(3, 24);
    EXPECT_EQ(count_highlighted_cells(), 0);
    EXPECT_EQ(editor.lastDrawnMode, SaveList);
    EXPECT_EQ(editor.lastDrawnSelection, 1);

    test::show_save_names({});
    saveNames.leftOutNameTooLong = 2;
    editor.lastDrawnMode = kNotDrawn;
    editor.lastDrawnSelection = -1;
    paint_list();
    expect_hidden_rows(2, 24);
    saveNames.leftOutNameTooLong = 0;
}

// Saves left out of the table: the save list's frame says how many, in
// the bottom border (where all 23 list rows stay free); the frame of any
// other screen has the plain border.
TEST_F(PainterTest, SavesLeftOutAreNotedInTheBottomBorderOfTheSaveListOnly) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("save" + std::to_string(100 + i) + ".sav");
    test::show_save_names(names);
    saveNames.leftOutPathTooLong = 3;
    paint_list();
    const std::string note = "3 saves not listed: path longer than 255 characters";
    const int end = 4 + static_cast<int>(note.size());
    EXPECT_EQ(cell_char(2, 25), 0xB5);
    EXPECT_EQ(cell_char(3, 25), ' ');
    EXPECT_EQ(row_text(4, 25, static_cast<int>(note.size())), note);
    EXPECT_EQ(cell_char(end, 25), ' ');
    EXPECT_EQ(cell_char(end + 1, 25), 0xC6);
    for (int x = end + 2; x <= 79; ++x) EXPECT_EQ(cell_char(x, 25), 0xCD) << "column " << x;
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(cell_attr(x, 25), kAttrText) << "column " << x;
    expect_list_row(24, {{2, "save122.sav", kAttrText}});  // the 23rd row is a list row as before

    add_character("Tess", 100);
    enter(CharacterList, characters.count, {0, 1});
    paint_list();
    expect_frame();
    saveNames.leftOutPathTooLong = 0;
}

class PainterHighlightWidthTest : public PainterTest, public ::testing::WithParamInterface<int> {};

TEST_P(PainterHighlightWidthTest, HighlightIsExactlyAsWideAsTheName) {
    const int length = GetParam();
    std::string name(length, 'n');
    test::show_save_names({"first", name, "last"});
    editor.saveListCursor.row = 2;
    paint_list();
    expect_list_row(3, {{2, name, kAttrHighlight}});
    EXPECT_EQ(count_highlighted_cells(), length);
}

// 63 bytes is the longest save name a slot holds; 0 gets no highlight at all.
INSTANTIATE_TEST_SUITE_P(NameLengths, PainterHighlightWidthTest, ::testing::Values(0, 1, 9, 19, 63), test::ParamName());

TEST_F(PainterTest, MovingDownMovesTheHighlightToTheNewRowOnly) {
    test::show_save_names({"alpha.sav", "beta.sav", "gamma.sav"});
    paint_list();
    editor.saveListCursor.row = 2;
    paint_list();
    expect_list_row(2, {{2, "alpha.sav", kAttrText}});
    expect_list_row(3, {{2, "beta.sav", kAttrHighlight}});
    expect_list_row(4, {{2, "gamma.sav", kAttrText}});
    EXPECT_EQ(editor.lastDrawnSelection, 2);
}

TEST_F(PainterTest, UnchangedSelectionDrawsNothing) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    // Marks that any drawing would overwrite.
    write_attribute(2, 2, 0x47);
    write_cell(1, 1, 'X', 0x47);
    TextScreen before = screen;
    paint_list();
    EXPECT_EQ(std::memcmp(before.cells, screen.cells, sizeof screen.cells), 0);
    EXPECT_EQ(editor.lastDrawnMode, SaveList);
    EXPECT_EQ(editor.lastDrawnSelection, 1);
}

TEST_F(PainterTest, SameScreenRepaintLeavesTheFrameAlone) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    write_cell(1, 1, 'X', 0x47);
    editor.saveListCursor.row = 2;
    paint_list();
    EXPECT_EQ(cell_char(1, 1), 'X');
    expect_list_row(3, {{2, "beta.sav", kAttrHighlight}});
}

TEST_F(PainterTest, ForcedRepaintRedrawsTheListButNotTheFrame) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    write_cell(1, 1, 'X', 0x47);
    write_attribute(3, 3, 0x30);
    editor.lastDrawnSelection = -1;
    paint_list();
    EXPECT_EQ(cell_char(1, 1), 'X');
    expect_list_row(3, {{2, "beta.sav", kAttrText}});
    EXPECT_EQ(editor.lastDrawnSelection, 1);
}

TEST_F(PainterTest, ShorterNameHidesTheTailOfALongerOne) {
    std::vector<std::string> names;
    names.push_back("a rather long save name that fills the row.sav");
    names.push_back("short.sav");
    for (int i = 0; i < 22; ++i) names.push_back("save" + std::to_string(i) + ".sav");
    test::show_save_names(names);
    paint_list();
    expect_list_row(2, {{2, names[0], kAttrHighlight}});
    // Scroll one entry down: "short.sav" lands where the long name stood.
    editor.saveListCursor.top = 1;
    paint_list();
    expect_list_row(2, {{2, "short.sav", kAttrHighlight}});
    // Hidden, not erased: the tail of the long name is still in the cells.
    EXPECT_EQ(cell_char(12, 2), names[0][10]);
    expect_list_row(24, {{2, names[23], kAttrText}});
}

TEST_F(PainterTest, RepaintHidesTheRestOfTheRowThroughColumn78) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    // Anything left visible in a list row after the name must go at the next paint.
    for (int x = 2; x <= 78; ++x) write_cell(x, 3, '#', kAttrText);
    editor.saveListCursor.row = 2;
    paint_list();
    expect_list_row(3, {{2, "beta.sav", kAttrHighlight}});
}

TEST_F(PainterTest, ListTextUsesTheCurrentAttribute) {
    set_text_attribute(0x1E);
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    expect_list_row(3, {{2, "beta.sav", 0x1E}});
    expect_list_row(2, {{2, "alpha.sav", kAttrHighlight}});
}

TEST_F(PainterTest, CursorEndsAfterTheLastTextPrinted) {
    test::show_save_names({"alpha.sav", "beta.sav", "gamma.sav"});
    paint_list();
    EXPECT_EQ(screen.cursorX, 2 + 9);
    EXPECT_EQ(screen.cursorY, 4);
}

TEST_F(PainterTest, PercentSignsArePrintedAsThemselves) {
    test::show_save_names({"100%s%d%n.sav"});
    paint_list();
    expect_list_row(2, {{2, "100%s%d%n.sav", kAttrHighlight}});
}

TEST_F(PainterTest, ControlBytesInANameStayCharactersOnTheirRow) {
    // A file or character name can hold any byte: none of them may move the
    // printing off its row or ring the bell.
    const std::string name = "a\nb\rc\bd\ae";
    test::show_save_names({name, "next.sav"});
    uint32_t bells = screen.bells;
    paint_list();
    expect_list_row(2, {{2, name, kAttrHighlight}});
    expect_list_row(3, {{2, "next.sav", kAttrText}});
    expect_frame();
    EXPECT_EQ(screen.bells, bells);
}

TEST_F(PainterTest, CharacterListShowsTheCharacterNames) {
    add_character("Tess", 100);
    add_character("Kael", 200);
    enter(CharacterList, characters.count, {0, 2});
    paint_list();
    expect_frame();
    expect_list_row(2, {{2, "Tess", kAttrText}});
    expect_list_row(3, {{2, "Kael", kAttrHighlight}});
    expect_hidden_rows(4, 24);
}

TEST_F(PainterTest, CategoryMenuShowsTheFiveLabels) {
    enter(CategoryMenu, kCategoryCount, {0, 1});
    paint_list();
    expect_list_row(2, {{2, "Statistics", kAttrHighlight}});
    expect_list_row(3, {{2, "Skills", kAttrText}});
    expect_list_row(4, {{2, "Perks", kAttrText}});
    expect_list_row(5, {{2, "Addictions", kAttrText}});
    expect_list_row(6, {{2, "Misc", kAttrText}});
    expect_hidden_rows(7, 24);
}

TEST_F(PainterTest, ScreenChangeHidesEveryCellOfThePreviousScreen) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(std::string(40 + i % 20, 'a' + i % 26) + ".sav");
    test::show_save_names(names);
    editor.saveListCursor = {5, 23};
    paint_list();
    add_character("Tess", 100);
    enter(CharacterList, characters.count, {0, 1});
    paint_list();
    expect_frame();
    expect_list_row(2, {{2, "Tess", kAttrHighlight}});
    expect_hidden_rows(3, 24);
    EXPECT_EQ(editor.lastDrawnMode, CharacterList);
}

TEST_F(PainterTest, ScanningLineStaysUntilTheNextScreenIsPainted) {
    test::show_save_names({"alpha.sav"});
    paint_list();
    paint_frame();
    EXPECT_EQ(editor.lastDrawnMode, SaveList);
    set_cursor(3, 2);
    print_text("Scanning file for valid (hopefully) characters...");
    expect_list_row(2, {{3, "Scanning file for valid (hopefully) characters...", kAttrText}});
    add_character("Tess", 100);
    enter(CharacterList, characters.count, {0, 1});
    paint_list();
    expect_list_row(2, {{2, "Tess", kAttrHighlight}});
}

TEST_F(PainterTest, SkillsRowShowsNameAndValueWithTwoHighlightBars) {
    open_save_of_size(4000);
    add_character("Tess", kAnchor);
    put_value(kAnchor - 1493, 45);  // Small Guns
    show_fields(1, {0, 1});
    paint_list();
    expect_frame();
    expect_list_row(2, {{2, "Small Guns", kAttrHighlight}, {40, "45", kAttrHighlight}});
    expect_list_row(3, {{2, "Big Guns", kAttrText}, {40, "0", kAttrText}});
    expect_list_row(19, {{2, "Outdoorsman", kAttrText}, {40, "0", kAttrText}});
    expect_hidden_rows(20, 24);
    EXPECT_EQ(count_highlighted_cells(), 12);
}

// The values shown are read together, each as its own read would give
// it: a bad byte on the disk under Energy Weapons (its first byte is read,
// the rest counts as 0xFF) leaves the values after it as they are, and a
// file that ends in Unarmed shows its one byte and all bits set after it.
TEST_F(PainterTest, FieldListValuesAreReadTogetherAndEachFailsOnItsOwn) {
    const int32_t energy = kAnchor - 1485;
    const int32_t unarmed = kAnchor - 1481;
    open_save_of_size(unarmed + 1);
    add_character("Tess", kAnchor);
    put_value(kAnchor - 1493, 45);   // Small Guns
    put_value(kAnchor - 1489, 100);  // Big Guns
    put_value(energy, 0x01020304u);
    show_fields(1, {0, 3});
    paint_list();
    expect_list_row(2, {{2, "Small Guns", kAttrText}, {40, "45", kAttrText}});
    expect_list_row(4, {{2, "Energy Weapons", kAttrHighlight}, {40, "16909060", kAttrHighlight}});
    expect_list_row(5, {{2, "Unarmed", kAttrText}, {40, "4294967040", kAttrText}});
    expect_list_row(6, {{2, "Melee Weapons", kAttrText}, {40, "4294967295", kAttrText}});
    test::set_read_fault(test::IoFault{test::IoFault::Kind::FailFrom, energy + 1, energy + 2, EIO});
    editor.lastDrawnSelection = -1;
    paint_list();
    test::clear_io_faults();
    expect_list_row(3, {{2, "Big Guns", kAttrText}, {40, "100", kAttrText}});
    expect_list_row(4, {{2, "Energy Weapons", kAttrHighlight}, {40, "4294967044", kAttrHighlight}});
    expect_list_row(5, {{2, "Unarmed", kAttrText}, {40, "4294967040", kAttrText}});
}

// The value on row 3 goes from 100 to 99, with that row selected or not.
class PainterShrinkingValueTest : public PainterTest, public ::testing::WithParamInterface<test::Named<bool>> {};

TEST_P(PainterShrinkingValueTest, ValueFrom100To99HidesTheThirdDigit) {
    const bool selected = GetParam();
    const uint8_t attr = selected ? kAttrHighlight : kAttrText;
    open_save_of_size(4000);
    add_character("Tess", kAnchor);
    put_value(kAnchor - 1489, 100);  // Big Guns, second row
    show_fields(1, {0, selected ? 2 : 1});
    paint_list();
    expect_list_row(3, {{2, "Big Guns", attr}, {40, "100", attr}});
    put_value(kAnchor - 1489, 99);
    editor.lastDrawnSelection = -1;
    paint_list();
    expect_list_row(3, {{2, "Big Guns", attr}, {40, "99", attr}});
    EXPECT_EQ(cell_char(42, 3), '0');  // hidden, not erased
}

INSTANTIATE_TEST_SUITE_P(SelectedOrNot, PainterShrinkingValueTest,
                         ::testing::Values(test::Named<bool>{"NotSelected", false},
                                           test::Named<bool>{"Selected", true}),
                         test::ParamName());

struct WidthCase {
    uint32_t stored;
    const char* shown;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.shown; }

class PainterValueWidthTest : public PainterTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(PainterValueWidthTest, ValueBarIsAsWideAsItsDigits) {
    open_save_of_size(4000);
    add_character("Tess", kAnchor);
    put_value(kAnchor - 1669, GetParam().stored);  // ST
    show_fields(0, {0, 1});
    paint_list();
    expect_list_row(2, {{2, "ST", kAttrHighlight}, {40, GetParam().shown, kAttrHighlight}});
}

INSTANTIATE_TEST_SUITE_P(Values, PainterValueWidthTest,
                         ::testing::Values(WidthCase{0, "0"}, WidthCase{9, "9"}, WidthCase{10, "10"},
                                           WidthCase{2147483647u, "2147483647"}, WidthCase{1000000000u, "1000000000"},
                                           WidthCase{0xFFFFFFFFu, "4294967295"}),
                         test::ParamName());

TEST_F(PainterTest, ScrolledFieldListShowsTheEditedCharactersValues) {
    open_save_of_size(8000);
    add_character("Kael", 3000);
    add_character("Tess", 6000);
    // Perk n holds n for Tess and 1000 + n for Kael.
    for (int i = 0; i < fieldCatalogue.categories[2].entryCount; ++i) {
        int32_t offset = fieldCatalogue.categories[2].entries[i].offset;
        put_value(6000 + offset, static_cast<uint32_t>(i));
        put_value(3000 + offset, static_cast<uint32_t>(1000 + i));
    }
    editor.characterListCursor = {0, 2};
    show_fields(2, {10, 5});
    test::set_read_fault(test::IoFault{test::IoFault::Kind::None});
    paint_list();
    EXPECT_EQ(test::read_calls(), 1) << "the values shown are read in one call, the selected one too";
    test::clear_io_faults();
    const FieldEntry* perks = fieldCatalogue.categories[2].entries;
    for (int k = 0; k < kListRows; ++k) {
        int e = 10 + k;
        uint8_t attr = k == 4 ? kAttrHighlight : kAttrText;
        expect_list_row(2 + k, {{2, perks[e].name, attr}, {40, std::to_string(e), attr}});
    }
}

TEST_F(PainterTest, LeavingSkillsForTheMenuHidesRows7To24) {
    open_save_of_size(4000);
    add_character("Tess", kAnchor);
    for (int i = 0; i < 18; ++i) put_value(kAnchor - 1493 + 4 * i, 1234567u);
    show_fields(1, {0, 18});
    paint_list();
    expect_list_row(24 - 5, {{2, "Outdoorsman", kAttrHighlight}, {40, "1234567", kAttrHighlight}});
    editor.categoryMenuCursor = {0, 2};
    enter(CategoryMenu, kCategoryCount, editor.categoryMenuCursor);
    paint_list();
    expect_frame();
    expect_list_row(2, {{2, "Statistics", kAttrText}});
    expect_list_row(3, {{2, "Skills", kAttrHighlight}});
    expect_list_row(6, {{2, "Misc", kAttrText}});
    expect_hidden_rows(7, 24);
    EXPECT_EQ(count_highlighted_cells(), 6);
}

struct DigitCase {
    uint32_t value;
    int digits;
};

void PrintTo(const DigitCase& c, std::ostream* os) { *os << c.value; }

class PainterDigitCountTest : public ::testing::TestWithParam<DigitCase> {};

TEST_P(PainterDigitCountTest, CountsTheDigitsThatPrintUnsignedShows) {
    const DigitCase& c = GetParam();
    EXPECT_EQ(digit_count(c.value), c.digits);
    screen = TextScreen{};
    set_cursor(1, 1);
    print_unsigned(c.value);
    EXPECT_EQ(screen.cursorX - 1, c.digits);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, PainterDigitCountTest,
                         ::testing::Values(DigitCase{0, 1}, DigitCase{9, 1}, DigitCase{10, 2}, DigitCase{99, 2},
                                           DigitCase{100, 3}, DigitCase{999, 3}, DigitCase{1000, 4}, DigitCase{9999, 4},
                                           DigitCase{10000, 5}, DigitCase{99999, 5}, DigitCase{100000, 6},
                                           DigitCase{999999, 6}, DigitCase{1000000, 7}, DigitCase{9999999, 7},
                                           DigitCase{10000000, 8}, DigitCase{99999999, 8}, DigitCase{100000000, 9},
                                           DigitCase{999999999, 9}, DigitCase{1000000000u, 10},
                                           DigitCase{2147483648u, 10}, DigitCase{4294967295u, 10}),
                         test::ParamName());

}  // namespace
}  // namespace qvn
