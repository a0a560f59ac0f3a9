// The real editor's four screens in a pseudo-terminal, in both input forms:
// the sorted save list, the sorted character list, the category menu, the
// field lists with their values, the perks' paging, the scanning line,
// Escape from each level with the entries each screen keeps, and a save
// that cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "savedata/field_catalogue.h"
#include "support/common/test_names.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

constexpr int32_t kSmallGuns = -1493;

class ScreensTest : public ::testing::TestWithParam<InputForm> {
protected:
    void SetUp() override { build_field_catalogue(); }
};

std::vector<std::string> entries(const EditorSession& editor, int count) {
    std::vector<std::string> rows;
    for (int row = 1; row <= count; ++row) rows.push_back(editor.entry(row));
    return rows;
}

// Saves named so that the name order shows: digits before letters, letter
// case folded, '.' before '2', '_' after every letter; an upper-case short
// name listed in lower case; entries not ending in ".sav" left out.
void add_saves_to_sort(const TempInstall& install) {
    install.add_save("b.sav", squad({recruit("hm", "01"), recruit("xx", ""), recruit("hm", "15"), named("Kess"),
                                     recruit("ro", "bb"), recruit("go", "03")}));
    for (const char* name : {"A.sav", "a2.sav", "_under.sav", "9lives.sav", "Zulu.sav", "SLOT9.SAV"}) {
        install.add_save(name, squad({recruit("tr", "01")}));
    }
    install.add_save_bytes("notes.txt", "not a save");
    install.add_save_bytes("c.SAV", "not accepted: upper-case extension");
    install.add_save_bytes("d.sav.bak", "not a save");
}

TEST_P(ScreensTest, SaveListIsSortedByTheNameOrder) {
    TempInstall install;
    add_saves_to_sort(install);
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(entries(editor, 7), (std::vector<std::string>{"9lives.sav", "A.sav", "a2.sav", "b.sav", "slot9.sav",
                                                            "Zulu.sav", "_under.sav"}))
        << editor.term().dump();
    EXPECT_TRUE(editor.rows_blank(8, 23));
    EXPECT_EQ(editor.highlighted_row(), 1);
    EXPECT_EQ(editor.name_bar_width(1), 10);
    // The frame: corners, borders, title between its joints, white on black.
    const PtyTerminal& t = editor.term();
    EXPECT_EQ(t.glyph(1, 1), 0xC9);
    EXPECT_EQ(t.glyph(80, 1), 0xBB);
    EXPECT_EQ(t.glyph(1, 25), 0xC8);
    EXPECT_EQ(t.glyph(80, 25), 0xBC);
    EXPECT_EQ(t.glyph(2, 1), 0xB5);
    EXPECT_EQ(t.glyph(30, 1), 0xC6);
    EXPECT_EQ(t.glyph(31, 1), 0xCD);
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(t.glyph(1, y), 0xBA) << y;
        EXPECT_EQ(t.glyph(80, y), 0xBA) << y;
    }
    EXPECT_EQ(t.attribute(1, 1), kAttrFrame);
    EXPECT_EQ(t.attribute(2, 3), kAttrFrame);  // "A.sav", not highlighted
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

// The scanning line stands on a fresh frame while the scan runs; then the
// character list, sorted: '<' orders before the letters.
TEST_P(ScreensTest, EnterShowsTheScanningLineThenTheSortedCharacters) {
    TempInstall install;
    add_saves_to_sort(install);
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Down, 3);
    ASSERT_EQ(editor.highlighted_row(), 4);
    const std::string scanning = "Scanning file for valid (hopefully) characters...";
    bool scanningShown = false;
    editor.term().press(Key::Enter);
    // Tested after every byte: the line shows between two paints.
    EXPECT_TRUE(editor.term().wait_until(
        [&] {
            const PtyTerminal& t = editor.term();
            if (t.text(3, 2, static_cast<int>(scanning.size())) == scanning && t.attribute(3, 2) == kAttrFrame &&
                t.blank(2, 2) && t.blank(2, 3) && t.blank(2, 5)) {
                scanningShown = true;
            }
            return scanningShown && editor.entry(1) == "<UNKNOWN>";
        },
        5000, true));
    EXPECT_TRUE(scanningShown);
    editor.term().release(Key::Enter);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(entries(editor, 6), (std::vector<std::string>{"<UNKNOWN>", "Billy Bob", "Ed", "HR1205", "Kess", "Robin"}))
        << editor.term().dump();
    EXPECT_TRUE(editor.rows_blank(7, 23));  // nothing of the scanning line or the save list
    EXPECT_EQ(editor.highlighted_row(), 1);
    EXPECT_EQ(editor.name_bar_width(1), 9);
}

TEST_P(ScreensTest, CategoryMenuAndSkillsWithTheirValues) {
    TempInstall install;
    std::vector<savegen::FieldValue> values;
    for (int i = 0; i < 18; ++i) values.push_back({kSmallGuns + 4 * i, static_cast<uint32_t>(i == 0 ? 45 : i * 11)});
    values.push_back({-1425, 4294967295u});  // Outdoorsman: all bits set
    install.add_save("one.sav", squad({named("Kess", values)}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    EXPECT_EQ(entries(editor, 5), (std::vector<std::string>{"Statistics", "Skills", "Perks", "Addictions", "Misc"}));
    EXPECT_TRUE(editor.rows_blank(6, 23));
    EXPECT_EQ(editor.highlighted_row(), 1);

    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    const FieldCategory& skills = fieldCatalogue.categories[1];
    for (int row = 1; row <= 18; ++row) {
        EXPECT_EQ(editor.field_name(row), skills.entries[row - 1].name) << row;
    }
    EXPECT_EQ(editor.field_value(1), "45");
    EXPECT_EQ(editor.field_value(2), "11");
    EXPECT_EQ(editor.field_value(17), "176");
    EXPECT_EQ(editor.field_value(18), "4294967295");
    EXPECT_TRUE(editor.rows_blank(19, 23));
    // Two bars on the selected row: over "Small Guns" and over "45"; the gap
    // between them shows nothing.
    EXPECT_EQ(editor.highlighted_row(), 1);
    EXPECT_EQ(editor.name_bar_width(1), 10);
    EXPECT_EQ(editor.value_bar_width(1), 2);
    for (int x = 12; x <= 39; ++x) EXPECT_TRUE(editor.term().blank(x, 2)) << x;
    for (int x = 42; x <= 79; ++x) EXPECT_TRUE(editor.term().blank(x, 2)) << x;
    editor.tap(Key::End);
    EXPECT_EQ(editor.highlighted_row(), 18);
    EXPECT_EQ(editor.value_bar_width(18), 10);
    EXPECT_EQ(editor.term().attribute(kValueColumn, 2), kAttrFrame);  // "45" no longer highlighted
}

// 101 perks in 23 rows: Page Down moves the window to 23, 46, 69 and 78,
// then the highlight to "Divine Favor"; Page Up moves it back to 55, 32, 9
// and 0, then the highlight to the first row.
TEST_P(ScreensTest, PerksPageDownAndBack) {
    TempInstall install;
    install.add_save("one.sav", squad({named("Kess")}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 2);
    const FieldCategory& perks = fieldCatalogue.categories[2];
    ASSERT_EQ(editor.field_name(1), "Awareness");
    ASSERT_EQ(editor.field_name(23), perks.entries[22].name);

    for (int top : {23, 46, 69, 78}) {
        editor.tap(Key::PageDown);
        EXPECT_EQ(editor.field_name(1), perks.entries[top].name) << top;
        EXPECT_EQ(editor.field_name(23), perks.entries[top + 22].name) << top;
        EXPECT_EQ(editor.highlighted_row(), 1) << top;
    }
    editor.tap(Key::PageDown);
    EXPECT_EQ(editor.field_name(23), "Divine Favor");
    EXPECT_EQ(editor.highlighted_row(), 23);
    EXPECT_EQ(editor.name_bar_width(23), 12);
    EXPECT_EQ(editor.field_name(1), perks.entries[78].name);

    for (int top : {55, 32, 9, 0}) {
        editor.tap(Key::PageUp);
        EXPECT_EQ(editor.field_name(1), perks.entries[top].name) << top;
        EXPECT_EQ(editor.highlighted_row(), 23) << top;
    }
    editor.tap(Key::PageUp);
    EXPECT_EQ(editor.field_name(1), "Awareness");
    EXPECT_EQ(editor.highlighted_row(), 1);
    // End, then Home: back to the first entry on the first row.
    editor.tap(Key::End);
    EXPECT_EQ(editor.field_name(23), "Divine Favor");
    EXPECT_EQ(editor.highlighted_row(), 23);
    editor.tap(Key::Home);
    EXPECT_EQ(editor.field_name(1), "Awareness");
    EXPECT_EQ(editor.highlighted_row(), 1);
}

// A short name scrolled in where a longer one stood hides the longer one's tail.
TEST_P(ScreensTest, ScrollingHidesTheTailOfALongerName) {
    TempInstall install;
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, i % 2 == 0 ? "s%02d-a-much-longer-save-name.sav" : "s%02d.sav", i);
        install.add_save(name, squad({recruit("tr", "01")}));
    }
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(editor.entry(1), "s00-a-much-longer-save-name.sav");
    editor.tap(Key::Down, 23);  // the window scrolls by one
    EXPECT_EQ(editor.entry(1), "s01.sav");
    EXPECT_EQ(editor.entry(2), "s02-a-much-longer-save-name.sav");
    EXPECT_EQ(editor.entry(23), "s23.sav");
    EXPECT_EQ(editor.highlighted_row(), 23);
}

// Escape climbs one level at a time; each screen shows the entry it had;
// leaving the character list closes the save, with the edit in it; another
// save's character list starts at its first character.
TEST_P(ScreensTest, EscapeFromEachLevelKeepsTheEntriesAndClosesTheSave) {
    TempInstall install;
    savegen::Generated first =
        install.add_save("first.sav", squad({named("Abe"), named("Kess", {{-1613, 30}}), named("Zora")}));
    install.add_save("second.sav", squad({named("Yuri"), named("Mila")}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    EXPECT_TRUE(editor.holds_open(install.save_path("first.sav")));
    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    editor.tap(Key::End);  // Misc
    editor.tap(Key::Enter);
    editor.tap(Key::End);  // Age = 30
    ASSERT_EQ(editor.field_name(4), "Age");
    ASSERT_EQ(editor.field_value(4), "30");
    editor.tap(Key::Right);
    ASSERT_EQ(editor.field_value(4), "31");

    editor.tap(Key::Escape);
    EXPECT_EQ(editor.entry(5), "Misc");
    EXPECT_EQ(editor.highlighted_row(), 5);
    EXPECT_TRUE(editor.rows_blank(6, 23));

    editor.tap(Key::Escape);
    EXPECT_EQ(editor.entry(2), "Kess");
    EXPECT_EQ(editor.highlighted_row(), 2);
    EXPECT_TRUE(editor.holds_open(install.save_path("first.sav")));

    editor.tap(Key::Escape);
    EXPECT_EQ(editor.entry(1), "first.sav");
    EXPECT_EQ(editor.highlighted_row(), 1);
    EXPECT_FALSE(editor.holds_open(install.save_path("first.sav")));
    EXPECT_EQ(value_at(install.save_bytes("first.sav"), first.anchors[1] - 1613), 31u);

    // Opening a menu again starts at its first entry.
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.highlighted_row(), 1);
    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.highlighted_row(), 1);
    editor.tap(Key::Escape, 2);

    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.entry(1), "Mila");
    EXPECT_EQ(editor.entry(2), "Yuri");
    EXPECT_EQ(editor.highlighted_row(), 1);
    EXPECT_TRUE(editor.holds_open(install.save_path("second.sav")));
    EXPECT_FALSE(editor.holds_open(install.save_path("first.sav")));
    editor.tap(Key::Escape);
    EXPECT_EQ(editor.highlighted_row(), 2);
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

// A save that cannot be opened: the frame names it and the reason; the list
// comes back with the same save highlighted at the next key; nothing is
// written and the editor goes on.
TEST_P(ScreensTest, ASaveThatCannotBeOpenedIsNamedWithTheReason) {
    TempInstall install;
    install.add_save("gone.sav", squad({named("Kess")}));
    install.add_save("here.sav", squad({named("Abe")}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(std::remove(install.save_path("gone.sav").c_str()), 0);
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.term().text(3, 2, 21), "Cannot open gone.sav ") << editor.term().dump();
    EXPECT_EQ(editor.term().text(3, 3, 26), "No such file or directory ");
    EXPECT_FALSE(install.folder().exists("game/core/user/save/gone.sav"));
    editor.tap(Key::Down);
    EXPECT_EQ(editor.entry(1), "gone.sav");
    EXPECT_EQ(editor.entry(2), "here.sav");
    EXPECT_EQ(editor.highlighted_row(), 2);
    EXPECT_TRUE(editor.rows_blank(3, 23));
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.entry(1), "Abe");
    editor.tap(Key::Escape, 2);
    EXPECT_TRUE(editor.ended_cleanly());
}

// At 80 x 24 the screen shows rows 1 to 24: all but the bottom border.
TEST_P(ScreensTest, ATerminalOfTwentyFourRowsShowsAllButTheBottomBorder) {
    TempInstall install;
    for (int i = 0; i < 30; ++i) install.add_save("slot" + std::to_string(10 + i) + ".sav", squad({named("Kess")}));
    EditorSession editor(install, GetParam(), 24);
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(editor.entry(1), "slot10.sav");
    EXPECT_EQ(editor.entry(23), "slot32.sav");
    EXPECT_EQ(editor.term().glyph(1, 24), 0xBA);
    editor.tap(Key::End);
    EXPECT_EQ(editor.entry(23), "slot39.sav");
    EXPECT_EQ(editor.highlighted_row(), 23);
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Forms, ScreensTest, ::testing::Values(InputForm::Legacy, InputForm::Kitty), test::ParamName());

}  // namespace
}  // namespace qvn::test
