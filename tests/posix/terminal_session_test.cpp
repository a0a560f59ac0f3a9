// The terminal host in a real pseudo-terminal: the termios, the screen and
// the keyboard modes are put back exactly as they were after a normal end,
// after each ending signal and after the end of input; the keyboard
// protocol is negotiated as the terminal answers; the closing message goes
// to the normal screen as plain text; a resize redraws the whole screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "console/key_state.h"
#include "console/painter.h"
#include "console/screen.h"
#include "host/terminal.h"
#include "support/posix/pty_terminal.h"
#include "support/posix/signal_names.h"

namespace qvn {
namespace {

using test::PtyTerminal;
using test::TerminalOptions;
using Clock = std::chrono::steady_clock;

// A pipe the parent writes one byte into to let the child go on.
struct Go {
    int fds[2] = {-1, -1};
    Go() { EXPECT_EQ(pipe(fds), 0); }
    ~Go() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    void wait_in_child() const {
        char byte;
        while (read(fds[0], &byte, 1) < 0) {
        }
    }
    void signal_child() const { EXPECT_EQ(write(fds[1], "g", 1), 1); }
};

void draw_frame() {
    screen = TextScreen{};
    paint_frame();
    show_screen();
}

bool screen_is_up(PtyTerminal& child) { return child.alternate_screen() && child.utf8_text(1, 1, 1) == "╔"; }

// The terminal is as it was before the child started.
void expect_terminal_restored(PtyTerminal& child, bool termiosChanged = true) {
    if (termiosChanged) {
        EXPECT_TRUE(child.termios_restored()) << "termios not restored";
    }
    EXPECT_EQ(child.modes_left_set(), "");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The child ends: by `signal`, or with status 0 where `signal` is 0.
::testing::AssertionResult ends_by(PtyTerminal& child, int signal) {
    std::optional<int> status = child.wait_exit();
    if (!status) return ::testing::AssertionFailure() << "still running";
    if (child.exit_signal() != signal || (signal == 0 && *status != 0)) {
        return ::testing::AssertionFailure() << "status " << *status;
    }
    return ::testing::AssertionSuccess();
}

// A child that takes the keyboard, draws and then waits for keys forever,
// as the idle main loop does.
[[noreturn]] void draw_and_wait() {
    install_keyboard();
    draw_frame();
    for (;;) wait_for_key_change();
}

// Ends the child's input; it must end as on a hang-up, within a second.
void expect_hang_up_at_end_of_input(PtyTerminal& child) {
    auto closed = Clock::now();
    child.close_input();
    ASSERT_TRUE(ends_by(child, SIGHUP));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    EXPECT_LT(took, 1000);
}

struct Negotiation {
    const char* name;
    bool answerKitty;
    bool answerAttributes;
};

void PrintTo(const Negotiation& n, std::ostream* os) { *os << n.name; }

class TerminalSessionNormalEndTest : public ::testing::TestWithParam<Negotiation> {};

TEST_P(TerminalSessionNormalEndTest, RawWhileRunningAndEverythingPutBackAtTheEnd) {
    const Negotiation& n = GetParam();
    TerminalOptions options;
    options.kittyKeyboard = n.answerKitty;
    options.answerDeviceAttributes = n.answerAttributes;
    PtyTerminal child(options);
    Go go;
    auto started = Clock::now();
    ASSERT_TRUE(child.start_child([&] {
        install_keyboard();
        draw_frame();
        go.wait_in_child();
        restore_keyboard();
        host_exit(0);
    }));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    auto upAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();

    // While it runs: raw mode, no echo, no signals from keys, no flow control.
    struct termios running = child.termios_now();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(running.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(running.c_oflag & OPOST, 0u);
    EXPECT_FALSE(child.cursor_visible());
    EXPECT_TRUE(contains(child.output(), "\x1b[?u\x1b[c"));
    EXPECT_TRUE(child.win32_input_mode());
    EXPECT_EQ(child.kitty_flags_depth(), n.answerKitty ? 1 : 0);
    if (!n.answerAttributes && !n.answerKitty) {
        EXPECT_GE(upAfter, 150) << "did not wait for an answer";
    }

    go.signal_child();
    ASSERT_TRUE(ends_by(child, 0));
    expect_terminal_restored(child);
    EXPECT_EQ(contains(child.output(), "\x1b[>15u"), n.answerKitty);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalSessionNormalEndTest,
                         ::testing::Values(Negotiation{"Kitty", true, true}, Negotiation{"Legacy", false, true},
                                           Negotiation{"Silent", false, false}),
                         test::ParamName());

class TerminalSessionEndingSignalTest : public ::testing::TestWithParam<test::Named<int>> {};

TEST_P(TerminalSessionEndingSignalTest, RestoresTheTerminalAndEndsByTheSignal) {
    const int sig = GetParam();
    const bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    TerminalOptions options;
    options.kittyKeyboard = true;
    PtyTerminal child(options);
    Go go;
    ASSERT_TRUE(child.start_child([&] {
        install_keyboard();
        draw_frame();
        if (crash) {
            go.wait_in_child();
            raise(sig);
        }
        for (;;) pause();
    }));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    ASSERT_EQ(child.kitty_flags_depth(), 1);
    auto sent = Clock::now();
    if (crash) {
        go.signal_child();
    } else {
        child.send_signal(sig);
    }
    ASSERT_TRUE(ends_by(child, sig));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    EXPECT_LT(took, 1000);
    expect_terminal_restored(child);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSessionEndingSignalTest,
                         ::testing::Values(test::signal_param(SIGTERM), test::signal_param(SIGHUP),
                                           test::signal_param(SIGQUIT), test::signal_param(SIGINT),
                                           test::signal_param(SIGSEGV), test::signal_param(SIGABRT),
                                           test::signal_param(SIGBUS), test::signal_param(SIGFPE),
                                           test::signal_param(SIGILL)),
                         test::ParamName());

TEST(TerminalSessionEndOfInputTest, EndsAsAHangUpAndRestoresTheScreen) {
    TerminalOptions options;
    options.inputFromPipe = true;
    PtyTerminal child(options);
    ASSERT_TRUE(child.start_child(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    expect_hang_up_at_end_of_input(child);
    expect_terminal_restored(child, false);
}

// The window closed: the terminal is gone, so there is nothing left to
// restore; the process must still end promptly, as on a hang-up.
TEST(TerminalSessionEndOfInputTest, ClosedTerminalEndsTheProcessAsAHangUp) {
    PtyTerminal child;
    ASSERT_TRUE(child.start_child(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    expect_hang_up_at_end_of_input(child);
}

TEST(TerminalSessionKeyboardStartTest, KeysTypedWhileTheQueriesWaitAreKept) {
    TerminalOptions options;
    options.typeAhead = "\x1b[C";  // Right, typed before the terminal answers
    PtyTerminal child(options);
    ASSERT_TRUE(child.start_child([] {
        install_keyboard();
        const int wanted[] = {kKeyRight, kKeyLeft};
        for (int key : wanted) {
            while (!key_held(key)) wait_for_key_change();
            while (key_held(key)) wait_for_key_change();
        }
        restore_keyboard();
        host_print_message("both keys seen\n");
        host_exit(0);
    }));
    ASSERT_TRUE(child.wait_until([&] { return contains(child.output(), "\x1b[?9001h"); }));
    child.send("\x1b[D");
    ASSERT_TRUE(ends_by(child, 0));
    EXPECT_TRUE(contains(child.output(), "both keys seen"));
    expect_terminal_restored(child);
}

TEST(TerminalSessionClosingMessageTest, PrintsPlainTextOnTheNormalScreen) {
    PtyTerminal child;
    Go go;
    ASSERT_TRUE(child.start_child([&] {
        install_keyboard();
        draw_frame();
        go.wait_in_child();
        set_text_attribute(kAttrMessage);
        clear_screen();
        host_print_message("Path: C:\\games\x1b[31mred\x1b]0;title\x07\n");
        host_print_message("\xc3\xa9t\xc3\xa9 \x82 \xc2\x9b end\n");
        set_cursor_shape(CursorShape::Normal);
        restore_keyboard();
        host_exit(0);
    }));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    go.signal_child();
    ASSERT_TRUE(ends_by(child, 0));
    expect_terminal_restored(child);
    // The escape sequences show as glyphs and do nothing: no colour, no title.
    EXPECT_EQ(child.utf8_text(1, 1, 32), "Path: C:\\games←[31mred←]0;title•");
    for (int x = 1; x <= 32; ++x) EXPECT_TRUE(child.foreground_colour(x, 1).isDefault) << "column " << x;
    // Valid UTF-8 passes; a lone CP437 byte and a C1 control in UTF-8 show as glyphs.
    EXPECT_EQ(child.utf8_text(1, 2, 12), "été é ┬¢ end");
    EXPECT_FALSE(child.raw_control_seen());
}

TEST(TerminalSessionResizeTest, RedrawsTheWholeScreenAndShowsTheNoticeWhenTooSmall) {
    TerminalOptions options;
    options.columns = 60;
    options.rows = 20;
    PtyTerminal child(options);
    ASSERT_TRUE(child.start_child(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return contains(child.utf8_text(1, 1, 60), "Please make this window"); }));

    child.resize(80, 25);
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child) && child.utf8_text(80, 25, 1) == "╝"; }));

    // Whatever the terminal made of its screen, the next size gets it whole.
    child.feed("\x1b[H\x1b[2Jjunk\x1b[10;10Hjunk");
    child.resize(100, 30);
    ASSERT_TRUE(child.wait_until([&] { return child.utf8_text(1, 1, 1) == "╔" && child.utf8_text(80, 25, 1) == "╝"; }));
    child.pump(100);
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(child.utf8_text(1, y, 1), "║") << "row " << y;
        EXPECT_EQ(child.utf8_text(80, y, 1), "║") << "row " << y;
        for (int x = 2; x <= 79; ++x) ASSERT_TRUE(child.empty(x, y)) << x << "," << y;
    }
    for (int x = 81; x <= 100; ++x) EXPECT_TRUE(child.empty(x, 10)) << "column " << x;

    child.send_signal(SIGTERM);
    child.wait_exit();
    expect_terminal_restored(child);
}

}  // namespace
}  // namespace qvn
