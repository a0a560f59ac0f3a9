// The real editor's three ways out, in a pseudo-terminal, in both input
// forms: the directory-error screen, the no-characters screen and the
// farewell screen, each printed on the normal screen in light grey, then
// exit status 0 and the terminal as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

class ExitsTest : public ::testing::TestWithParam<InputForm> {};

// Every cell of the text on these rows shows light grey on black.
::testing::AssertionResult light_grey(const PtyTerminal& term, int firstRow, const std::vector<std::string>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t x = 1; x <= rows[i].size(); ++x) {
            int attribute = term.attribute(static_cast<int>(x), firstRow + static_cast<int>(i));
            if (attribute != kAttrMessageText) {
                return ::testing::AssertionFailure()
                       << "row " << firstRow + i << " column " << x << " has attribute " << attribute;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int row_of(const PtyTerminal& term, const std::string& text) {
    int x = 0, y = 0;
    return term.find_text(text, x, y) && x == 1 ? y : 0;
}

// The message stands on the screen line by line, from column 1, in light grey.
void expect_message(const EditorSession& editor, const std::vector<std::string>& expected) {
    EXPECT_EQ(editor.message_from(expected[0], static_cast<int>(expected.size())), expected) << editor.term().dump();
    EXPECT_TRUE(light_grey(editor.term(), row_of(editor.term(), expected[0]), expected));
}

// A configuration naming a folder with "%" directives in it, and no save
// folder below: the screen shows the path tried, verbatim. The terminal is
// wide enough for the path on one row, however long the temporary folder.
TEST_P(ExitsTest, DirectoryErrorShowsThePathTriedPieceByPiece) {
    TempInstall install;
    std::string game = install.root() + "/100% of %s %n games";
    install.folder().write("100% of %s %n games/readme.txt", "no save folder here");
    install.write_config(game + "\r\n");
    TerminalOptions options = TerminalOptions::for_form(GetParam());
    options.columns = std::max(80, static_cast<int>(game.size()) + 40);
    EditorSession editor(install, options);
    ASSERT_TRUE(editor.term().start(install.root()));
    ASSERT_TRUE(editor.ended_cleanly());

    const std::vector<std::string> expected = {
        "There was an error reading from the directory:",
        "",
        game + "\\core\\user\\save\\",
        "",
        "Ensure the directory specified in the \"qvn_edit.cfg\" file",
        "is correct.",
        "To find where Qorvane is installed, right-click on the game's icon,",
        "select \"Properties\", then click on the \"Shortcut\" tab and check what",
        "is listed in the \"Target\" field.  Copy this into the \"qvn_edit.cfg\" file,",
        "except delete the trailing \"\\QorvaneLauncher.exe\".",
        "",
    };
    expect_message(editor, expected);
    // Nothing was painted before: no frame anywhere.
    EXPECT_EQ(editor.term().output().find("\xE2\x95\x94"), std::string::npos);  // U+2554
}

TEST_P(ExitsTest, NoCharactersScreenLeavesTheSaveUnchanged) {
    TempInstall install;
    savegen::SaveLayout layout;
    layout.filler = savegen::Filler::Text;
    layout.totalSize = 4000;
    // A record whose anchor lacks "Modifiers": still no character.
    savegen::RecordLayout record = recruit("hm", "01");
    record.withModifiers = false;
    layout.records = {record};
    install.add_save("small.sav", layout);
    std::string before = install.save_bytes("small.sav");
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(editor.entry(1), "small.sav");
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.ended_cleanly());

    const std::vector<std::string> expected = {
        "Sorry, no valid characters found.",
        "",
        "This may be because some files, which are generally very small",
        "are not saved in the same fashion by the game.",
        "I think this happens if you save it in a level where all enemies are",
        "dead or nothing much can change (random encounters especially).",
        "I didn't fully investigate this, however, and probably never will.",
        "",
        "Solution = try another file or save it somewhere else and try.",
        "It always seems to work (that I've tried) if you save it on the map screen.",
        "",
    };
    expect_message(editor, expected);
    EXPECT_EQ(install.save_bytes("small.sav"), before);
}

TEST_P(ExitsTest, EscapeOnTheSaveListSaysFarewell) {
    TempInstall install;
    install.add_save("one.sav", squad({named("Kess")}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());

    const std::vector<std::string> expected = {
        "Thanks for using my Qorvane Saved Game Editor",
        "qvn_edit, the saved-game editor for Qorvane.",
        "Every change was written to the save file the moment it was made.",
        "There is no undo: keep a copy of any save you care about.",
        "",
    };
    expect_message(editor, expected);
}

// The farewell after a visit to a save: the save was closed on the way up,
// and the edit made is in it.
TEST_P(ExitsTest, FarewellAfterAnEditKeepsTheEdit) {
    TempInstall install;
    savegen::Generated save = install.add_save("one.sav", squad({named("Kess", {{-1669, 5}})}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 0);  // Statistics, "ST" = 5
    ASSERT_EQ(editor.field_value(1), "5");
    editor.tap(Key::Right);
    ASSERT_EQ(editor.field_value(1), "6");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_EQ(value_at(install.save_bytes("one.sav"), save.anchors[0] - 1669), 6u);
    EXPECT_FALSE(editor.message_from("Thanks for using my Qorvane Saved Game Editor", 1).empty());
}

// Ctrl+C and Ctrl+Z are no way out: the editor owns the keyboard, and
// only Escape leaves. Neither key changes the screen or stops the editor.
TEST_P(ExitsTest, CtrlCAndCtrlZDoNothing) {
    TempInstall install;
    install.add_save("one.sav", squad({named("Kess")}));
    install.add_save("two.sav", squad({named("Vel")}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Down);
    ASSERT_EQ(editor.highlighted_row(), 2);
    std::string before = editor.term().dump();
    // Legacy: the control bytes (the terminal's signal keys are off in raw
    // mode); kitty: Ctrl+c and Ctrl+z as press and release events.
    bool kitty = GetParam() == InputForm::Kitty;
    for (const char* keys : {kitty ? "\x1b[99;5u\x1b[99;5:3u" : "\x03", kitty ? "\x1b[122;5u\x1b[122;5:3u" : "\x1a"}) {
        editor.term().send(keys);
        ASSERT_TRUE(editor.term().wait_idle());
    }
    EXPECT_FALSE(editor.term().exited());
    EXPECT_EQ(editor.term().dump(), before);
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Forms, ExitsTest, ::testing::Values(InputForm::Legacy, InputForm::Kitty), test::ParamName());

// With true key releases: the farewell comes only once Escape is released,
// while a scan that finds nothing ends at once, with Enter still held.
TEST(ExitsKittyTest, FarewellWaitsForTheReleaseOfEscape) {
    TempInstall install;
    install.add_save("one.sav", squad({named("Kess")}));
    EditorSession editor(install, InputForm::Kitty);
    ASSERT_TRUE(editor.start());
    editor.term().press(Key::Escape);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_FALSE(editor.term().exited());
    EXPECT_TRUE(editor.title_shown());
    editor.term().release(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
}

TEST(ExitsKittyTest, NoCharactersScreenComesWhileEnterIsHeld) {
    TempInstall install;
    install.add_save_bytes("empty.sav", std::string(3000, 'C'));
    EditorSession editor(install, InputForm::Kitty);
    ASSERT_TRUE(editor.start());
    editor.term().press(Key::Enter);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from("Sorry, no valid characters found.", 1).empty());
}

}  // namespace
}  // namespace qvn::test
