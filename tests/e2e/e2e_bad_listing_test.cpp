// Bad save folders, with the real editor in a pseudo-terminal: too many
// saves, names too long for the table, names holding control bytes, UTF-8,
// invalid UTF-8 and upper-case short names. The list shows what fits, every
// name as its code page 437 glyphs and never as a control, every save that
// is listed opens the very file that was listed, and no byte of any save
// changes except by an accepted edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "savedata/save_list.h"
#include "support/posix/editor_session.h"
#include "support/posix/save_snapshot.h"

namespace qvn::test {
namespace {

constexpr int kRows = 23;

// Every entry of a list of `count` entries, read page by page: Home, then
// Page Down, whose window starts at 0, 23, 46, ... and last at count - 23.
std::vector<std::string> whole_list(EditorSession& editor, int count) {
    std::vector<std::string> entries(static_cast<size_t>(count));
    int visible = std::min(count, kRows);
    editor.tap(Key::Home);
    int top = 0;
    for (;;) {
        for (int k = 0; k < visible; ++k) entries[static_cast<size_t>(top + k)] = editor.entry(k + 1);
        if (top == count - visible) break;
        editor.tap(Key::PageDown);
        top = top + visible < count - visible ? top + visible : count - visible;
    }
    return entries;
}

::testing::AssertionResult in_name_order(const std::vector<std::string>& names) {
    for (size_t i = 1; i < names.size(); ++i) {
        if (compare_names(names[i - 1].c_str(), names[i].c_str())) {
            return ::testing::AssertionFailure() << names[i - 1] << " is listed before " << names[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Moves the highlight to list row `row` of the window; false when it sticks.
bool select_row(EditorSession& editor, int row) {
    while (editor.highlighted_row() != row) {
        int before = editor.highlighted_row();
        editor.tap(before < row ? Key::Down : Key::Up);
        if (editor.highlighted_row() == before) return false;
    }
    return true;
}

// Opens the save on list row `row` and gives its first character's name.
std::string first_character_of(EditorSession& editor, int row) {
    if (!select_row(editor, row)) return "<highlight stuck>";
    editor.tap(Key::Enter);
    editor.term().wait_until([&] { return editor.term().text(3, 2, 8) != "Scanning"; });
    std::string name = editor.entry(1);
    editor.tap(Key::Escape);
    return name;
}

// 300 saves: the table holds 255. The list shows 255 different saves in
// name order, scrolls to the last, and the last opens its own file.
TEST(BadListingTest, ThreeHundredSavesListTheFirst255ThatFit) {
    TempInstall install;
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "save%03d.sav", i);
        install.add_save_bytes(name, save_of("S" + std::to_string(i)));
        made.insert(name);
    }
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(bottom_border_note(editor.term()), "45 saves not listed: the list holds 255") << editor.term().dump();
    std::vector<std::string> list = whole_list(editor, kSaveSlots);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), static_cast<size_t>(kSaveSlots));
    for (const std::string& name : list) EXPECT_EQ(made.count(name), 1u) << name;
    EXPECT_TRUE(in_name_order(list));
    editor.tap(Key::End);
    EXPECT_EQ(editor.highlighted_row(), kRows);
    EXPECT_EQ(editor.entry(kRows), list.back());
    editor.tap(Key::Down);  // past the end: nothing moves
    EXPECT_EQ(editor.entry(kRows), list.back());
    std::string last = list.back();
    EXPECT_EQ(first_character_of(editor, kRows), "S" + std::to_string(std::stoi(last.substr(4, 3))));
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// A slot holds 63 bytes of name: a name of 63 bytes is listed whole and
// opens; names of 64 and of up to 200 bytes are left out. The longest
// still leaves the save's path under 256 characters, whatever the length
// of the temporary folder, so it is its name that is too long.
TEST(BadListingTest, NamesOf63BytesAreListedAndLongerOnesLeftOut) {
    TempInstall install;
    const std::string n63 = std::string(59, 'a') + ".sav";
    const std::string n64 = std::string(60, 'b') + ".sav";
    int folderPath = static_cast<int>((install.game() + "\\core\\user\\save\\").size());
    int longest = std::min(200, 255 - folderPath);
    ASSERT_GT(longest, 64) << "the temporary folder's path is too long for this test";
    const std::string n200 = std::string(static_cast<size_t>(longest - 4), 'c') + ".sav";
    install.add_save_bytes(n63, save_of("Long"));
    install.add_save_bytes(n64, save_of("Longer"));
    install.add_save_bytes(n200, save_of("Longest"));
    install.add_save_bytes("short.sav", save_of("Short"));
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(editor.entry(1), n63) << editor.term().dump();
    EXPECT_EQ(editor.entry(2), "short.sav");
    EXPECT_EQ(editor.entry(3), "");
    EXPECT_EQ(bottom_border_note(editor.term()), "2 saves not listed: name longer than 63 characters")
        << editor.term().dump();
    EXPECT_EQ(editor.name_bar_width(1), 63);
    EXPECT_EQ(first_character_of(editor, 1), "Long");
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// A game folder so deep that the save folder's path is 245 characters:
// saves whose full path passes 255 characters do not fit the editor's
// 256-byte path and are left out, and the note under the list says
// how many and why, also when no save is left to list. The note belongs to
// the save list: the screens below it do not show it, and it is back with
// the list.
TEST(BadListingTest, SavesWhosePathsPass255CharactersAreCountedUnderTheList) {
    for (bool anyListed : {false, true}) {
        TempInstall install;
        std::string game = install.root() + "/";
        int component = 0;
        while (game.size() + 16 < 245) {
            size_t room = 245 - 16 - game.size();
            std::string name(std::min<size_t>(room, 100), static_cast<char>('k' + component++));
            game += name;
            if (game.size() + 16 < 245) game += "/";
        }
        ASSERT_EQ(game.size() + 16, 245u) << game;
        install.write_config(game);
        std::string folder = game.substr(install.root().size() + 1) + "/core/user/save/";
        // 245 + 10 = 255 characters fit; 245 + 11 do not.
        for (const char* name : {"eleven_.sav", "long_bb.sav", "too_long_c.sav"}) {
            install.folder().write(folder + name, save_of("Far"));
        }
        if (anyListed) {
            install.folder().write(folder + "fits.sav", save_of("Near"));
            install.folder().write(folder + "ten_ch.sav", save_of("Ten"));
        }
        FolderSnapshot before = snapshot_folder(install.root());
        EditorSession editor(install, InputForm::Legacy);
        ASSERT_TRUE(editor.start()) << editor.term().dump();
        EXPECT_EQ(bottom_border_note(editor.term()), "3 saves not listed: path longer than 255 characters")
            << editor.term().dump();
        if (anyListed) {
            EXPECT_EQ(editor.entry(1), "fits.sav") << editor.term().dump();
            EXPECT_EQ(editor.entry(2), "ten_ch.sav");
            EXPECT_EQ(editor.entry(3), "");
            EXPECT_EQ(first_character_of(editor, 2), "Ten");
            editor.tap(Key::Enter);
            ASSERT_TRUE(editor.wait_for_entry(1, "Ten")) << editor.term().dump();
            EXPECT_EQ(bottom_border_note(editor.term()), "");
            EXPECT_EQ(editor.term().glyph(2, 25), 0xCD);
            editor.tap(Key::Escape);
            ASSERT_TRUE(editor.wait_for_entry(1, "fits.sav")) << editor.term().dump();
            EXPECT_EQ(bottom_border_note(editor.term()), "3 saves not listed: path longer than 255 characters");
        } else {
            EXPECT_TRUE(editor.rows_blank(1, 23)) << editor.term().dump();
        }
        editor.tap(Key::Escape);
        ASSERT_TRUE(editor.ended_cleanly());
        EXPECT_TRUE(same_files(before, snapshot_folder(install.root())));
    }
}

// Names that hold ESC sequences, BEL, TAB, BS, LF and DEL are listed as the
// glyphs of those bytes; not one of them reaches the terminal, and a save
// with such a name opens and takes an edit like any other.
TEST(BadListingTest, ControlBytesInNamesAreShownAsGlyphsAndNeverSent) {
    TempInstall install;
    const std::vector<std::string> names = {
        "\x1b]0;owned\x07.sav", "\x1b[2J\x1b[31mred.sav", "bell\x07tab\tbs\x08.sav", "line\nfeed.sav", "del\x7f.sav",
    };
    for (size_t i = 0; i < names.size(); ++i) install.add_save_bytes(names[i], save_of("C" + std::to_string(i)));
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    std::vector<std::string> shown = whole_list(editor, static_cast<int>(names.size()));
    std::vector<std::string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return compare_names(b.c_str(), a.c_str()); });
    EXPECT_EQ(shown, sorted) << editor.term().dump();
    const std::string& output = editor.term().output();
    for (const char* raw : {"\x1b]0;owned", "\x1b[31mred", "\x07", "\ttab", "\tbs", "\x08.sav", "line\nfeed", "\x7f"}) {
        EXPECT_EQ(output.find(raw), std::string::npos) << "sent raw: " << ::testing::PrintToString(std::string(raw));
    }

    // The save whose name holds an OSC sequence opens; its strength goes
    // from 5 to 6 and nothing else changes.
    int row = static_cast<int>(std::find(shown.begin(), shown.end(), names[0]) - shown.begin()) + 1;
    ASSERT_TRUE(select_row(editor, row));
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.wait_for_entry(1, "C0")) << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), "6");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    savegen::Generated made = savegen::generate(squad({named("C0", {{-1669, 5}})}));
    put_value(before, names[0], made.anchors[0] - 1669, 6);
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// UTF-8 names show in code page 437 where it has the character and as '?'
// where not, invalid UTF-8 as '?' for each broken byte. Two saves that both
// show as "??.sav" still open each its own file.
TEST(BadListingTest, Utf8AndInvalidUtf8NamesShowInCodePage437AndOpenTheirOwnFiles) {
    TempInstall install;
    install.add_save_bytes("Zo\xc3\xab.sav", save_of("Zoe"));                  // ë is 0x89
    install.add_save_bytes("\xc3\xa9migr\xc3\xa9.sav", save_of("Emigre"));     // é is 0x82
    install.add_save_bytes("\xe6\x97\xa5\xe6\x9c\xac.sav", save_of("Nihon"));  // no CP437 form
    install.add_save_bytes("\xff\xfe.sav", save_of("Broken"));                 // not UTF-8 at all
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    std::vector<std::string> shown = whole_list(editor, 4);
    // 0x82 orders before '?' and 'Z' (signed bytes); the two "??.sav" keep
    // the order the folder listed them in.
    ASSERT_EQ(shown[0], "\x82migr\x82.sav") << editor.term().dump();
    EXPECT_EQ(shown[1], "??.sav");
    EXPECT_EQ(shown[2], "??.sav");
    EXPECT_EQ(shown[3], "Zo\x89.sav");
    EXPECT_EQ(first_character_of(editor, 1), "Emigre");
    std::set<std::string> both = {first_character_of(editor, 2), first_character_of(editor, 3)};
    EXPECT_EQ(both, (std::set<std::string>{"Nihon", "Broken"}));
    EXPECT_EQ(first_character_of(editor, 4), "Zoe");
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// A plain short name in upper case is listed in lower case and opens the
// upper-case file; a name in mixed case, or too long to be a short name,
// keeps its case and so is no ".sav".
TEST(BadListingTest, UpperCaseShortNamesAreListedLowerAndEditTheRealFile) {
    TempInstall install;
    install.add_save_bytes("SLOT1.SAV", save_of("Upper", 40));
    install.add_save_bytes("A.SAV", save_of("Single"));
    install.add_save_bytes("Slot2.SAV", save_of("Mixed"));
    install.add_save_bytes("QUICKSAVE.SAV", save_of("Nine"));
    install.add_save_bytes("A.B.SAV", save_of("Dots"));
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(whole_list(editor, 2), (std::vector<std::string>{"a.sav", "slot1.sav"})) << editor.term().dump();
    EXPECT_EQ(editor.entry(3), "");
    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.wait_for_entry(1, "Upper")) << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    editor.tap(Key::LeftBracket);
    EXPECT_EQ(editor.field_value(1), "0");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    savegen::Generated made = savegen::generate(squad({named("Upper", {{-1669, 40}})}));
    put_value(before, "SLOT1.SAV", made.anchors[0] - 1669, 0);
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
    EXPECT_FALSE(install.folder().exists("game/core/user/save/slot1.sav"));
}

}  // namespace
}  // namespace qvn::test
