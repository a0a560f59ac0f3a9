// The pseudo-terminal harness itself, driven by small shell programs: what
// the end-to-end tests read back must be what a terminal shows.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/common/temp_install.h"
#include "support/posix/pty_terminal.h"

namespace qvn::test {
namespace {

TerminalOptions shell(const std::string& script, InputForm form = InputForm::Legacy) {
    TerminalOptions options = TerminalOptions::for_form(form);
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

TEST(PtyTerminalTest, ReadsCharactersAndPcColoursOfCells) {
    TempFolder folder;
    // ANSI red on blue, bright cyan on black, the default colours, and
    // reverse video; then a box-drawing corner and the exact VGA brown.
    PtyTerminal term(
        shell("printf '\\033[31;44mA\\033[96;40mB\\033[0mC\\033[7mD\\033[0m\\342\\225\\224"
              "\\033[38;2;170;85;0mE\\033[0m'; sleep 5"));
    ASSERT_TRUE(term.start(folder.path()));
    ASSERT_TRUE(term.wait_until([&] { return term.glyph(6, 1) == 'E'; })) << term.dump();
    EXPECT_EQ(term.text(1, 1, 4), "ABCD");
    EXPECT_EQ(term.attribute(1, 1), 0x14);  // PC red 4 on PC blue 1
    EXPECT_EQ(term.attribute(2, 1), 0x0B);  // bright cyan 11 on black
    EXPECT_EQ(term.attribute(3, 1), 0x07);  // defaults: light grey on black
    EXPECT_EQ(term.attribute(4, 1), 0x70);  // reversed defaults
    EXPECT_EQ(term.glyph(5, 1), 0xC9);      // U+2554 is code page 437 0xC9
    EXPECT_EQ(term.foreground(6, 1), 6);
    EXPECT_TRUE(term.blank(7, 1));
    EXPECT_FALSE(term.blank(1, 1));
}

TEST(PtyTerminalTest, GivesExitStatusAndSignal) {
    TempFolder folder;
    PtyTerminal exits(shell("exit 3"));
    ASSERT_TRUE(exits.start(folder.path()));
    EXPECT_EQ(exits.wait_exit(), 3);
    EXPECT_EQ(exits.exit_signal(), 0);

    PtyTerminal killed(shell("kill -TERM $$; sleep 5"));
    ASSERT_TRUE(killed.start(folder.path()));
    EXPECT_EQ(killed.wait_exit(), 128 + SIGTERM);
    EXPECT_EQ(killed.exit_signal(), SIGTERM);

    PtyTerminal sleeper(shell("sleep 5"));
    ASSERT_TRUE(sleeper.start(folder.path()));
    EXPECT_FALSE(sleeper.wait_exit(100).has_value());
    sleeper.send_signal(SIGKILL);
    EXPECT_EQ(sleeper.wait_exit(), 128 + SIGKILL);
}

// The program asks as the editor does; what it reads back is what a kitty
// terminal, or a terminal without the protocol, answers: the flags of the
// screen it is on, each screen with a stack of its own, and a push keeps
// only the flags the terminal knows.
TEST(PtyTerminalTest, AnswersTheKeyboardProtocolAndDeviceQueries) {
    struct Case {
        InputForm form;
        int supportedFlags;
        const char* expected;
    };
    const Case cases[] = {
        {InputForm::Kitty, 31, "\x1b[?0u\x1b[?15u\x1b[?0u\x1b[?15u\x1b[?62;22c"},
        {InputForm::Kitty, 1, "\x1b[?0u\x1b[?1u\x1b[?0u\x1b[?1u\x1b[?62;22c"},
        {InputForm::Legacy, 31, "\x1b[?62;22c"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        int length = static_cast<int>(std::string(c.expected).size());
        TerminalOptions options = shell(
            "stty raw -echo; printf '\\033[?u\\033[?1049h\\033[>15u\\033[?u"
            "\\033[?1049l\\033[?u\\033[?1049h\\033[?u\\033[c'; head -c " +
                std::to_string(length) + " > reply; echo done",
            c.form);
        options.kittySupportedFlags = c.supportedFlags;
        PtyTerminal term(options);
        ASSERT_TRUE(term.start(folder.path()));
        ASSERT_TRUE(term.wait_exit().has_value());
        EXPECT_TRUE(term.kitty_queried());
        EXPECT_EQ(folder.read("reply"), c.expected) << input_form_name(c.form) << ", flags known " << c.supportedFlags;
    }
}

TEST(PtyTerminalTest, TracksScreenModesAndKeyboardFlags) {
    TempFolder folder;
    PtyTerminal term(
        shell("printf '\\033[?1049h\\033[?25l\\033[>15u\\033[?9001h\\033[?1004hX'; sleep 5", InputForm::Kitty));
    ASSERT_TRUE(term.start(folder.path()));
    ASSERT_TRUE(term.wait_until([&] { return term.glyph(1, 1) == 'X'; }));
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_EQ(term.kitty_flags_depth(), 1);
    EXPECT_EQ(term.kitty_stack_depth(true), 1);
    EXPECT_EQ(term.kitty_flags(true), 15);
    EXPECT_EQ(term.kitty_flags(false), 0);
    EXPECT_TRUE(term.win32_input_mode());
    EXPECT_TRUE(term.focus_events());
    EXPECT_FALSE(term.left_clean());
    term.send_signal(SIGKILL);
    term.wait_exit();

    // Popped on the alternate screen, where they were pushed.
    PtyTerminal tidy(
        shell("printf '\\033[?1049h\\033[?25l\\033[>15u\\033[?9001h\\033[?1004h"
              "\\033[?1004l\\033[<u\\033[?9001l\\033[?25h\\033[?1049l'",
              InputForm::Kitty));
    ASSERT_TRUE(tidy.start(folder.path()));
    EXPECT_EQ(tidy.wait_exit(), 0);
    EXPECT_FALSE(tidy.alternate_screen());
    EXPECT_TRUE(tidy.cursor_visible());
    EXPECT_FALSE(tidy.focus_events());
    EXPECT_EQ(tidy.kitty_flags_depth(), 0);
    EXPECT_TRUE(tidy.left_clean());

    // Popped after leaving the alternate screen: the pop empties nothing
    // there, and the flags stay pushed.
    PtyTerminal late(shell("printf '\\033[?1049h\\033[>15u\\033[?1049l\\033[<u'", InputForm::Kitty));
    ASSERT_TRUE(late.start(folder.path()));
    EXPECT_EQ(late.wait_exit(), 0);
    EXPECT_EQ(late.kitty_stack_depth(true), 1);
    EXPECT_FALSE(late.left_clean());

    // A terminal without the protocol keeps count too: flags pushed without
    // being asked for, and left, show; its keys stay legacy ones.
    PtyTerminal unasked(shell("printf '\\033[>15u'"));
    ASSERT_TRUE(unasked.start(folder.path()));
    EXPECT_EQ(unasked.wait_exit(), 0);
    EXPECT_EQ(unasked.kitty_flags_depth(), 1);
    EXPECT_FALSE(unasked.reports_release(Key::Down));
    EXPECT_FALSE(unasked.left_clean());
}

// The cursor position is answered as it stands after the bytes that came
// before the query, also when they came in the same write.
TEST(PtyTerminalTest, AnswersTheCursorPositionAfterWhatCameBefore) {
    TempFolder folder;
    PtyTerminal term(shell("stty raw -echo; printf '\\033[3;5Habc\\033[6n'; head -c 6 > reply"));
    ASSERT_TRUE(term.start(folder.path()));
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_EQ(folder.read("reply"), "\x1b[3;8R");
}

// The CPU a program uses is measured: a busy one uses some, a sleeping one
// none to speak of.
TEST(PtyTerminalTest, MeasuresTheProgramsCpuTime) {
    TempFolder folder;
    PtyTerminal busy(shell("while :; do :; done"));
    ASSERT_TRUE(busy.start(folder.path()));
    CpuUse spinning = busy.cpu_use_over(0.5);
    EXPECT_GT(spinning.cpuSeconds, 0.05) << "over " << spinning.wallSeconds << " s";

    PtyTerminal sleeper(shell("sleep 5"));
    ASSERT_TRUE(sleeper.start(folder.path()));
    ASSERT_TRUE(sleeper.wait_idle());
    CpuUse asleep = sleeper.cpu_use_over(0.5);
    EXPECT_GE(asleep.cpuSeconds, 0);
    EXPECT_LT(asleep.cpuSeconds, 0.01);

    PtyTerminal ended(shell("exit 0"));
    ASSERT_TRUE(ended.start(folder.path()));
    ASSERT_TRUE(ended.wait_exit().has_value());
    EXPECT_LT(ended.cpu_use_over(0.1).cpuSeconds, 0) << "a program that has ended has no CPU time to give";
}

TEST(PtyTerminalTest, NoticesTermiosLeftChanged) {
    TempFolder folder;
    PtyTerminal restored(shell("s=$(stty -g); stty raw -echo; stty \"$s\""));
    ASSERT_TRUE(restored.start(folder.path()));
    EXPECT_EQ(restored.wait_exit(), 0);
    EXPECT_TRUE(restored.termios_restored());

    PtyTerminal changed(shell("stty raw -echo"));
    ASSERT_TRUE(changed.start(folder.path()));
    EXPECT_EQ(changed.wait_exit(), 0);
    EXPECT_FALSE(changed.termios_restored());
}

// Keys arrive as the bytes of their form; the program sees them in order.
TEST(PtyTerminalTest, SendsKeysInBothForms) {
    struct Case {
        InputForm form;
        Key key;
        bool release;
        const char* bytes;
    };
    const Case cases[] = {
        {InputForm::Legacy, Key::Up, false, "\x1b[A"},
        {InputForm::Legacy, Key::PageDown, false, "\x1b[6~"},
        {InputForm::Legacy, Key::KeypadPlus, false, "+"},
        {InputForm::Legacy, Key::Enter, false, "\r"},
        {InputForm::Kitty, Key::Up, false, "\x1b[1;1:1A"},
        {InputForm::Kitty, Key::Up, true, "\x1b[1;1:3A"},
        {InputForm::Kitty, Key::PageDown, false, "\x1b[6;1:1~"},
        {InputForm::Kitty, Key::KeypadMinus, true, "\x1b[57412;1:3u"},
        {InputForm::Kitty, Key::Escape, false, "\x1b[27;1:1u"},
    };
    for (const Case& c : cases) {
        std::string expected = c.bytes;
        EXPECT_EQ(c.form == InputForm::Kitty ? kitty_key_event(c.key, c.release) : legacy_key_press(c.key), expected);
    }

    // What a kitty terminal sends depends on the flags in force.
    struct FlagCase {
        int flags;
        Key key;
        bool release;
        const char* bytes;
    };
    const FlagCase flagCases[] = {
        {0, Key::Down, false, "\x1b[B"},
        {0, Key::Down, true, ""},
        {0, Key::Escape, false, "\x1b"},
        {0, Key::KeypadPlus, false, "+"},
        {1, Key::Escape, false, "\x1b[27u"},
        {1, Key::KeypadPlus, false, "\x1b[57413u"},
        {1, Key::Down, false, "\x1b[B"},
        {1, Key::Minus, false, "-"},
        {1, Key::Down, true, ""},
        {3, Key::Down, true, "\x1b[1;1:3B"},
        {3, Key::Minus, false, "-"},
        {3, Key::Minus, true, ""},
        {3, Key::Enter, false, "\r"},
        {15, Key::Minus, false, "\x1b[45;1:1u"},
        {15, Key::Enter, true, "\x1b[13;1:3u"},
    };
    for (const FlagCase& c : flagCases) {
        EXPECT_EQ(kitty_terminal_key(c.key, c.release, c.flags), c.bytes)
            << "flags " << c.flags << (c.release ? ", release" : ", press");
    }

    TempFolder folder;
    // Releases are sent only while the program has pushed kitty flags.
    PtyTerminal term(shell("stty raw -echo; printf '\\033[>15u'; head -c 16 > keys", InputForm::Kitty));
    ASSERT_TRUE(term.start(folder.path()));
    ASSERT_TRUE(term.wait_idle());
    term.press(Key::Down);
    term.release(Key::Down);
    ASSERT_EQ(term.wait_exit(), 0);
    EXPECT_EQ(folder.read("keys"), "\x1b[1;1:1B\x1b[1;1:3B");

    // Reads until half a second passes without input.
    PtyTerminal unpushed(shell("stty raw -echo min 0 time 5; cat > keys; exit 4", InputForm::Kitty));
    ASSERT_TRUE(unpushed.start(folder.path()));
    ASSERT_TRUE(unpushed.wait_idle());
    unpushed.press(Key::Up);
    unpushed.release(Key::Up);
    ASSERT_EQ(unpushed.wait_exit(), 4);
    EXPECT_EQ(folder.read("keys"), "\x1b[A");

    // Flags pushed on the normal screen do not hold on the alternate one.
    PtyTerminal elsewhere(
        shell("stty raw -echo min 0 time 5; printf '\\033[>15u\\033[?1049h'; cat > keys; exit 4", InputForm::Kitty));
    ASSERT_TRUE(elsewhere.start(folder.path()));
    ASSERT_TRUE(elsewhere.wait_until([&] { return elsewhere.alternate_screen(); }));
    ASSERT_TRUE(elsewhere.wait_idle());
    elsewhere.press(Key::Down);
    elsewhere.release(Key::Down);
    ASSERT_EQ(elsewhere.wait_exit(), 4);
    EXPECT_EQ(folder.read("keys"), "\x1b[B");
}

// Focus events go to a program that asked for them, and only then.
TEST(PtyTerminalTest, SendsFocusEventsWhenAskedFor) {
    TempFolder folder;
    PtyTerminal term(shell("stty raw -echo min 0 time 5; printf '\\033[?1004h'; cat > events; exit 4"));
    ASSERT_TRUE(term.start(folder.path()));
    ASSERT_TRUE(term.wait_until([&] { return term.focus_events(); }));
    term.focus_out();
    term.focus_in();
    ASSERT_EQ(term.wait_exit(), 4);
    EXPECT_EQ(folder.read("events"), "\x1b[O\x1b[I");

    PtyTerminal unasked(shell("stty raw -echo min 0 time 5; cat > events; exit 4"));
    ASSERT_TRUE(unasked.start(folder.path()));
    ASSERT_TRUE(unasked.wait_idle());
    unasked.focus_out();
    ASSERT_EQ(unasked.wait_exit(), 4);
    EXPECT_EQ(folder.read("events"), "");
}

// wait_idle returns only once the program has taken all input and sleeps.
TEST(PtyTerminalTest, WaitsUntilTheProgramIsIdle) {
    TempFolder folder;
    PtyTerminal term(
        shell("stty raw -echo; while :; do c=$(dd bs=1 count=1 2>/dev/null); "
              "[ \"$c\" = q ] && exit 0; i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done; "
              "printf '%s' \"$c\"; done"));
    ASSERT_TRUE(term.start(folder.path()));
    ASSERT_TRUE(term.wait_idle());
    term.send("abc");
    ASSERT_TRUE(term.wait_idle());
    EXPECT_EQ(term.text(1, 1, 3), "abc");  // each letter came after a busy loop
    term.send("q");
    EXPECT_EQ(term.wait_exit(), 0);
}

}  // namespace
}  // namespace qvn::test
