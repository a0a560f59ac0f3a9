// Held keys in the real editor, with true press and release events (kitty
// keyboard protocol): a held key acts once, whatever the terminal repeats;
// two keys held together act in the key order within one pass.
#include <gtest/gtest.h>

#include <string>

#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

// A kitty "repeat" event for a cursor key.
std::string repeat_of_down() { return "\x1b[1;1:2B"; }

using HoldsTest = SaveListOfThreeTest;

TEST_F(HoldsTest, HoldingDownMovesOnce) {
    EditorSession& editor = editor_;
    editor.term().press(Key::Down);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.highlighted_row(), 2);
    // The repeats change nothing on the screen, so nothing is written.
    size_t written = editor.term().output().size();
    for (int i = 0; i < 5; ++i) editor.term().send(repeat_of_down());
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.highlighted_row(), 2);
    EXPECT_EQ(editor.term().output().size(), written) << "the repeats of a held key wrote to the terminal";
    editor.term().release(Key::Down);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.highlighted_row(), 2);
    editor.tap(Key::Down);  // a new press moves again
    EXPECT_EQ(editor.highlighted_row(), 3);
}

// Down and Enter held together on the save list: the highlight moves, and
// when Down is released with Enter still held, the newly highlighted save
// opens in the same pass.
TEST_F(HoldsTest, DownAndEnterTogetherOpenTheNewlyHighlightedSave) {
    EditorSession& editor = editor_;
    editor.term().send(kitty_key_event(Key::Down, false) + kitty_key_event(Key::Enter, false));
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(2), "second.sav");  // still the save list: Enter waits its turn
    EXPECT_EQ(editor.highlighted_row(), 2);
    editor.term().release(Key::Down);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Cyd") << editor.term().dump();
    EXPECT_EQ(editor.entry(3), "Eve");
    EXPECT_EQ(editor.highlighted_row(), 1);
    editor.term().release(Key::Enter);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Cyd");  // the release opened nothing more
}

// Holding Enter opens only the character list; the menu needs a new press.
// Likewise a held Escape climbs one level only.
TEST_F(HoldsTest, HoldingEnterOrEscapeMovesOneLevel) {
    EditorSession& editor = editor_;
    editor.term().press(Key::Enter);
    ASSERT_TRUE(editor.term().wait_idle());
    editor.term().send("\x1b[13;1:2u\x1b[13;1:2u");  // repeats
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Abe");
    editor.term().release(Key::Enter);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Abe");
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.entry(1), "Statistics");
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.field_name(1), "ST");

    editor.term().press(Key::Escape);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Statistics");
    editor.term().release(Key::Escape);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.entry(1), "Statistics");
}

// Holding an edit key changes the value once.
TEST(HoldsEditKeyTest, HoldingRightAddsOne) {
    TempInstall install;
    savegen::Generated save = install.add_save("one.sav", squad({named("Abe", {{-1669, 5}})}));
    EditorSession editor(install, InputForm::Kitty);
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 0);
    ASSERT_EQ(editor.field_value(1), "5");
    editor.term().press(Key::Right);
    ASSERT_TRUE(editor.term().wait_idle());
    editor.term().send("\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:2C");
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.field_value(1), "6");
    editor.term().release(Key::Right);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(value_at(install.save_bytes("one.sav"), save.anchors[0] - 1669), 6u);
}

}  // namespace
}  // namespace qvn::test
