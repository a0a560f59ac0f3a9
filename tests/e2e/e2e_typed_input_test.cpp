// The real editor and input as players really type it, in the test
// terminal: a paste is no key, modified arrows are the arrow, long answers
// end the start-up wait, the keyboard queries go out on the alternate
// screen, and a late answer to the exit's query is read away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/posix/editor_session.h"
#include "support/posix/small_guns_session.h"

namespace qvn::test {
namespace {

// The editor on the save list of add_three_saves, in the terminal `options` say.
struct SaveListRun {
    TempInstall install;
    EditorSession editor;
    explicit SaveListRun(const TerminalOptions& options) : editor(install, options) { add_three_saves(install); }
    // Starts the editor and leaves it at once with Escape.
    ::testing::AssertionResult start_and_leave() {
        if (!editor.start()) return ::testing::AssertionFailure() << "no first screen";
        editor.tap(Key::Escape);
        return editor.ended_cleanly();
    }
};

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const InputForm kForms[] = {InputForm::Legacy, InputForm::Kitty};

// A paste of edit keys on a field list, in one write, cut across writes or
// longer than any buffer, changes nothing: the Right after it is the only
// edit.
TEST(TypedInputTest, PasteOnAFieldListLeavesTheSaveUnchanged) {
    for (InputForm form : kForms) {
        SCOPED_TRACE(input_form_name(form));
        SmallGunsAt45 at45(TerminalOptions::for_form(form));
        ASSERT_TRUE(at45.open()) << at45.editor.term().dump();
        PtyTerminal& term = at45.editor.term();
        ASSERT_TRUE(term.bracketed_paste());
        term.paste("]=[");
        ASSERT_TRUE(term.wait_idle());
        // Cut by the end of a read: the rest comes later.
        term.send("\x1b[200~]]==");
        ASSERT_TRUE(term.wait_idle());
        term.send("[[--\x1b[C\x1b[201~");
        ASSERT_TRUE(term.wait_idle());
        term.paste(std::string(20000, ']') + "\x1b[C\x1b");
        ASSERT_TRUE(term.wait_idle());
        EXPECT_EQ(at45.editor.field_value(1), "45");
        EXPECT_EQ(at45.saved(), 45u);
        at45.editor.tap(Key::Right);
        EXPECT_TRUE(at45.shows(46)) << at45.editor.field_value(1);
        EXPECT_EQ(at45.saved(), 46u);
        at45.editor.tap(Key::Escape, 4);
        EXPECT_TRUE(at45.editor.ended_cleanly());
    }
}

// Shift, Ctrl and Alt with an arrow, as xterm and rxvt-unicode send them:
// each acts as the arrow, and none leaves the field list.
TEST(TypedInputTest, ModifiedArrowFormsActAsTheArrow) {
    struct Form {
        const char* bytes;
        int change;
    };
    const Form forms[] = {
        {"\x1b[1;2C", 1},  {"\x1b[1;3C", 1},  {"\x1b[1;5C", 1},   {"\x1b[1;6D", -1}, {"\x1b[c", 1},
        {"\x1b[d", -1},    {"\x1bOc", 1},     {"\x1bOd", -1},     {"\x1b\x1b[C", 1}, {"\x1b\x1b[D", -1},
        {"\x1b\x1b[c", 1}, {"\x1b\x1bOc", 1}, {"\x1b\x1bOD", -1}, {"\x1bO5C", 1},    {"\x1b\x1b[1;3C", 1},
    };
    SmallGunsAt45 at45(TerminalOptions::for_form(InputForm::Legacy));
    ASSERT_TRUE(at45.open()) << at45.editor.term().dump();
    uint32_t value = 45;
    for (const Form& form : forms) {
        SCOPED_TRACE(::testing::PrintToString(std::string(form.bytes)));
        at45.editor.term().send(form.bytes);
        value = static_cast<uint32_t>(static_cast<int>(value) + form.change);
        ASSERT_TRUE(at45.shows(value)) << at45.editor.term().dump();
        ASSERT_EQ(at45.editor.field_name(1), "Small Guns") << "left the field list";
        EXPECT_EQ(at45.saved(), value);
    }
    at45.editor.tap(Key::Escape, 4);
    EXPECT_TRUE(at45.editor.ended_cleanly());
}

// The device-attributes answers of xterm and mlterm have a dozen fields:
// each is taken as the answer, so the start-up wait ends with it, and the
// terminal, having answered, is asked again at the exit (and that answer
// is read away).
TEST(TypedInputTest, LongDeviceAttributesAnswersAreAnswers) {
    std::string forty = "\x1b[?65";
    for (int i = 0; i < 40; ++i) forty += ";" + std::to_string(i);
    const std::string answers[] = {
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",     // xterm as a VT420, 12 fields
        "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28;29c",  // xterm as a VT520
        "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",          // mlterm
        forty + "c",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
        options.attributesAnswer = answer;
        SaveListRun run(options);
        ASSERT_TRUE(run.start_and_leave());
        EXPECT_EQ(count_of(run.editor.term().output(), "\x1b[c"), 2) << "the answer was not taken at the start";
        EXPECT_EQ(run.editor.term().leftover_input(), "");
    }
}

// An answer to the exit's query that comes 600 ms late (a slow link) is
// waited for and read away: the next program on the terminal gets none of
// it.
TEST(TypedInputTest, LateAnswerToTheExitsQueryDoesNotReachTheNextProgram) {
    for (InputForm form : kForms) {
        SCOPED_TRACE(input_form_name(form));
        TerminalOptions options = TerminalOptions::for_form(form);
        options.laterAttributesDelayMs = 600;
        SaveListRun run(options);
        ASSERT_TRUE(run.start_and_leave());
        ASSERT_TRUE(run.editor.term().send_held_replies());
        EXPECT_EQ(run.editor.term().leftover_input(), "");
    }
}

// The keyboard queries go out on the alternate screen. In a terminal that
// takes `CSI ? u` for "restore the cursor" (st), the farewell then stands
// below the shell's output instead of over it.
TEST(TypedInputTest, KeyboardQueriesGoOutOnTheAlternateScreen) {
    for (InputForm form : kForms) {
        SCOPED_TRACE(input_form_name(form));
        TerminalOptions options = TerminalOptions::for_form(form);
        options.kittyQueryRestoresCursor = true;
        SaveListRun run(options);
        PtyTerminal& term = run.editor.term();
        for (int i = 1; i <= 8; ++i) term.feed(std::to_string(i) + "\r\n");  // the shell's output
        ASSERT_TRUE(run.start_and_leave());
        EXPECT_TRUE(term.kitty_queried());
        EXPECT_FALSE(term.kitty_queried_on_normal_screen());
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(term.row_text(i), std::to_string(i)) << term.dump();
        int x = 0, y = 0;
        ASSERT_TRUE(term.find_text("Thanks for using my Qorvane Saved Game Editor", x, y)) << term.dump();
        EXPECT_GT(y, 8) << term.dump();
    }
}

// While the note to enlarge the window hides the screen, no key acts: the
// edit keys, Enter and Escape pressed then, and a kitty repeat, change
// nothing, now or once the window is large again, and the screen comes
// back as it was. A release still counts: Right, held when the window
// shrank and let go behind the note, acts again at its next press.
TEST(TypedInputTest, KeysPressedWhileTheSizeNoteShowsChangeNothing) {
    for (InputForm form : kForms) {
        SCOPED_TRACE(input_form_name(form));
        SmallGunsAt45 at45(TerminalOptions::for_form(form));
        ASSERT_TRUE(at45.open()) << at45.editor.term().dump();
        PtyTerminal& term = at45.editor.term();
        term.press(Key::Right);
        ASSERT_TRUE(at45.shows(46));
        std::string before = term.dump();
        term.resize(60, 20);
        ASSERT_TRUE(term.wait_for_text(1, 1, "Please make this window at least 80 x 24")) << term.dump();
        term.release(Key::Right);
        // Escape first: a lone ESC at the end would wait for its timeout.
        for (Key key : {Key::Escape, Key::RightBracket, Key::Equals, Key::Left, Key::Right, Key::Enter}) {
            term.press(key);
            term.repeat(key);
            term.release(key);
        }
        ASSERT_TRUE(term.wait_idle());
        EXPECT_EQ(at45.saved(), 46u) << "a key acted behind the note";
        term.resize(80, 25);
        ASSERT_TRUE(term.wait_until([&] { return term.dump() == before; })) << term.dump() << "\nbefore:\n" << before;
        ASSERT_TRUE(term.wait_idle());
        EXPECT_EQ(term.dump(), before) << "a key kept for later acted";
        EXPECT_EQ(at45.saved(), 46u);
        at45.editor.tap(Key::Right);
        EXPECT_TRUE(at45.shows(47)) << "Right stayed held: " << at45.editor.field_value(1);
        at45.editor.tap(Key::Escape, 4);
        EXPECT_TRUE(at45.editor.ended_cleanly());
    }
}

}  // namespace
}  // namespace qvn::test
