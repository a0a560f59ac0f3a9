// The real editor and the terminal's keyboard modes, with the test terminal
// playing a kitty terminal by the protocol's rules (a flag stack for each
// screen, keys in the form the current screen's flags ask for): the flags
// are pushed on the alternate screen and popped there, keys are taken as
// presses and releases only where the terminal confirms event types, keys
// typed before the modes are settled are taps, a press and its release in
// one write are never lost, and a focus-out releases a held key, whose
// repeats after the focus came back press it again.
#include <gtest/gtest.h>

#include <string>

#include "support/posix/editor_session.h"
#include "support/posix/small_guns_session.h"

namespace qvn::test {
namespace {

using KeyboardModesKittyTest = SaveListOfThreeTest;

TEST_F(KeyboardModesKittyTest, KittyFlagsArePushedAndPoppedOnTheAlternateScreen) {
    EditorSession& editor = editor_;
    PtyTerminal& term = editor.term();
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_EQ(term.kitty_stack_depth(true), 1);
    EXPECT_EQ(term.kitty_flags(true), 15);
    EXPECT_EQ(term.kitty_stack_depth(false), 0) << "flags pushed on the normal screen";
    EXPECT_TRUE(term.focus_events());
    EXPECT_TRUE(term.reports_release(Key::Down));
    editor.tap(Key::Down);
    editor.tap(Key::Down);
    EXPECT_EQ(editor.highlighted_row(), 3);
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

// A terminal that speaks the protocol but keeps no event types of the
// pushed flags (it knows fewer, or none): it never sends a release, so
// every key must be a tap.
TEST(KeyboardModesTest, WithoutConfirmedEventTypesKeysAreTaps) {
    for (int supported : {0, 1, 1 | 4 | 8}) {
        TempInstall install;
        add_three_saves(install);
        TerminalOptions options = TerminalOptions::for_form(InputForm::Kitty);
        options.kittySupportedFlags = supported;
        EditorSession editor(install, options);
        ASSERT_TRUE(editor.start());
        ASSERT_FALSE(editor.term().reports_release(Key::Down));
        editor.tap(Key::Down);
        editor.tap(Key::Down);
        EXPECT_EQ(editor.highlighted_row(), 3) << "flags " << supported << "\n" << editor.term().dump();
        editor.tap(Key::Up);
        EXPECT_EQ(editor.highlighted_row(), 2) << "flags " << supported;
        editor.tap(Key::Escape);
        EXPECT_TRUE(editor.ended_cleanly()) << "flags " << supported;
    }
}

// Down typed before the editor has set its modes (type-ahead, as over ssh)
// comes as a legacy key: it moves once, and nothing stays held.
TEST(KeyboardModesTest, KeyTypedDuringTheStartMovesOnceAndNothingSticks) {
    for (InputForm form : {InputForm::Kitty, InputForm::Legacy}) {
        TempInstall install;
        add_three_saves(install);
        EditorSession editor(install, form);
        ASSERT_TRUE(editor.term().start(install.root()));
        editor.term().press(Key::Down);
        ASSERT_TRUE(editor.term().wait_until([&] { return editor.title_shown(); }));
        ASSERT_TRUE(editor.term().wait_until([&] { return editor.highlighted_row() == 2; }))
            << input_form_name(form) << "\n"
            << editor.term().dump();
        ASSERT_TRUE(editor.term().wait_idle());
        editor.tap(Key::Down);
        EXPECT_EQ(editor.highlighted_row(), 3) << input_form_name(form) << ": Down stuck";
        editor.tap(Key::Escape);
        EXPECT_TRUE(editor.ended_cleanly()) << input_form_name(form);
    }
}

// A key that comes in the same read as the answer the editor waits for at
// the start, right after it, is kept, and taken as the tap it was sent as.
TEST(KeyboardModesTest, KeyJustAfterTheDeviceAttributesAnswerIsKept) {
    for (InputForm form : {InputForm::Kitty, InputForm::Legacy}) {
        TempInstall install;
        add_three_saves(install);
        TerminalOptions options = TerminalOptions::for_form(form);
        options.afterFirstAttributes = legacy_key_press(Key::Down);
        EditorSession editor(install, options);
        ASSERT_TRUE(editor.start());
        EXPECT_EQ(editor.highlighted_row(), 2) << input_form_name(form) << ": the Down was dropped";
        editor.tap(Key::Down);
        EXPECT_EQ(editor.highlighted_row(), 3) << input_form_name(form) << ": Down stuck";
        editor.tap(Key::Escape);
        EXPECT_TRUE(editor.ended_cleanly()) << input_form_name(form);
    }
}

// A burst of keys in one write, in each of its forms: every key of it acts,
// on the screen and in the save.
struct Burst {
    const char* name;
    std::string pair;  // sent `times` times in one write
};

void expect_every_key_acts(const Burst& burst, int times, uint32_t after) {
    SCOPED_TRACE(burst.name);
    SmallGunsAt45 at45;
    ASSERT_TRUE(at45.open()) << at45.editor.term().dump();
    EditorSession& editor = at45.editor;
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += burst.pair;
    editor.term().send(bytes);
    ASSERT_TRUE(editor.term().wait_until([&] { return editor.field_value(1) == std::to_string(after); }, 3000))
        << editor.field_value(1);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(at45.saved(), after);
    editor.tap(Key::Escape, 4);
    EXPECT_TRUE(editor.ended_cleanly());
}

// Thirty presses of Right and their releases, all in one write: thirty edits.
TEST(KeyboardModesTest, ThirtyPressReleasePairsInOneWriteActThirtyTimes) {
    const Burst bursts[] = {
        {"kitty", kitty_key_event(Key::Right, false) + kitty_key_event(Key::Right, true)},
        {"kitty, press type left out", "\x1b[C" + kitty_key_event(Key::Right, true)},
        {"win32-input-mode", "\x1b[39;77;0;1;0;1_\x1b[39;77;0;0;0;1_"},
    };
    for (const Burst& burst : bursts) expect_every_key_acts(burst, 30, 75);
}

// Equals and keypad plus (minus and keypad minus) share one action, and the
// main loop waits until both are up: a press of one that comes right after
// the release of the other, in one write, still acts.
TEST(KeyboardModesTest, KeysSharingAnActionAlternatingInOneWriteEachAct) {
    const Burst bursts[] = {
        {"kitty", kitty_key_event(Key::Equals, false) + kitty_key_event(Key::Equals, true) +
                      kitty_key_event(Key::KeypadPlus, false) + kitty_key_event(Key::KeypadPlus, true)},
        {"win32-input-mode", "\x1b[187;13;61;1;0;1_\x1b[187;13;61;0;0;1_\x1b[107;78;43;1;0;1_\x1b[107;78;43;0;0;1_"},
    };
    for (const Burst& burst : bursts) expect_every_key_acts(burst, 5, 1045);
}

// Keys rolled over in one write, the second pressed before the first is let
// go: equals, then Right, which the main loop tests first. Both act, each
// time.
TEST(KeyboardModesTest, RolledOverKeysInOneWriteBothAct) {
    const Burst bursts[] = {
        {"kitty", kitty_key_event(Key::Equals, false) + kitty_key_event(Key::Right, false) +
                      kitty_key_event(Key::Equals, true) + kitty_key_event(Key::Right, true)},
        {"win32-input-mode", "\x1b[187;13;61;1;0;1_\x1b[39;77;0;1;0;1_\x1b[187;13;61;0;0;1_\x1b[39;77;0;0;0;1_"},
    };
    for (const Burst& burst : bursts) expect_every_key_acts(burst, 3, 348);
}

// A key held when the window loses the focus never gets its release: the
// focus-out releases it, so the next key acts.
TEST_F(KeyboardModesKittyTest, FocusOutReleasesAHeldKey) {
    EditorSession& editor = editor_;
    editor.term().press(Key::Down);
    ASSERT_TRUE(editor.term().wait_idle());
    EXPECT_EQ(editor.highlighted_row(), 2);
    editor.term().focus_out();
    editor.term().focus_in();
    editor.tap(Key::Down);
    EXPECT_EQ(editor.highlighted_row(), 3) << "Down stayed held after the focus went";
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

// Right held while the window loses and gets back the focus: kitty sends
// the release itself at the focus-out (or nobody does, and the focus-out
// releases the key here), then reports the key, still down, as repeats once
// the focus is back. Every repeat stores 1 again, as the keyboard's own
// repeat does, so the key counts as pressed anew and acts once more. Held
// in the window throughout, it acts once.
TEST(KeyboardModesTest, AKeyHeldAcrossAFocusChangeActsOnceMoreWhenTheFocusIsBack) {
    struct Hold {
        const char* name;
        bool focusChange;
        bool releaseAtFocusOut;  // the terminal sends the release when the focus goes
        const char* value;       // after the repeats and the release
    };
    const Hold holds[] = {
        {"kitty releases at the focus-out", true, true, "47"},
        {"no release at the focus-out", true, false, "47"},
        {"held in the window throughout", false, false, "46"},
    };
    for (const Hold& hold : holds) {
        SmallGunsAt45 at45;
        ASSERT_TRUE(at45.open()) << at45.editor.term().dump();
        EditorSession& editor = at45.editor;
        PtyTerminal& term = editor.term();
        term.press(Key::Right);
        if (hold.focusChange) {
            term.focus_out();
            if (hold.releaseAtFocusOut) term.release(Key::Right);
            term.focus_in();
        }
        for (int i = 0; i < 5; ++i) term.repeat(Key::Right);
        term.release(Key::Right);
        ASSERT_TRUE(term.wait_idle());
        EXPECT_EQ(editor.field_value(1), hold.value) << hold.name;
        EXPECT_EQ(std::to_string(at45.saved()), hold.value) << hold.name;
        editor.tap(Key::Escape, 4);
        EXPECT_TRUE(editor.ended_cleanly()) << hold.name;
    }
}

}  // namespace
}  // namespace qvn::test
