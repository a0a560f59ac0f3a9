// The terminal host in a real pseudo-terminal: the termios, the screen and
// the keyboard modes are put back exactly as they were after a normal end,
// after each ending signal and after the end of input; the keyboard
// protocol is negotiated as the terminal answers; the closing message goes
// to the normal screen as plain text; a resize redraws the whole screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "console/key_state.h"
#include "console/painter.h"
#include "console/screen.h"
#include "host/terminal.h"
#include "support/pty_child.h"

namespace qvn {
namespace {

using test::PtyChild;
using test::PtyChildOptions;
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

bool screen_is_up(PtyChild& child) {
    return child.view().alternate_screen() && child.view().text(1, 1, 1) == "╔";
}

// The terminal is as it was before the child started.
void expect_terminal_restored(PtyChild& child, bool termiosChanged = true) {
    if (termiosChanged) {
        EXPECT_TRUE(child.termios_restored()) << "termios not restored";
    }
    EXPECT_FALSE(child.view().alternate_screen()) << "still in the alternate screen";
    EXPECT_TRUE(child.view().cursor_visible()) << "cursor left hidden";
    EXPECT_EQ(child.view().kitty_depth(), 0) << "kitty keyboard flags left pushed";
    EXPECT_FALSE(child.view().win32_input_mode()) << "win32-input-mode left on";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A child that takes the keyboard, draws and then waits for keys forever,
// as the idle main loop does.
[[noreturn]] void draw_and_wait() {
    install_keyboard();
    draw_frame();
    for (;;) {
        uint32_t seen = keyState.changes.load();
        wait_for_key_change(seen);
    }
}

// Ends the child's input; it must end as on a hang-up, within a second.
void expect_hang_up_at_end_of_input(PtyChild& child) {
    auto closed = Clock::now();
    child.close_input();
    int status = child.wait_exit();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_LT(took, 1000);
}

struct Negotiation {
    const char* name;
    bool answerKitty;
    bool answerAttributes;
};

class NormalEndTest : public ::testing::TestWithParam<Negotiation> {};

TEST_P(NormalEndTest, RawWhileRunningAndEverythingPutBackAtTheEnd) {
    const Negotiation& n = GetParam();
    PtyChildOptions options;
    options.answerKitty = n.answerKitty;
    options.answerAttributes = n.answerAttributes;
    PtyChild child(options);
    Go go;
    auto started = Clock::now();
    ASSERT_TRUE(child.start([&] {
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
    EXPECT_FALSE(child.view().cursor_visible());
    EXPECT_TRUE(contains(child.output(), "\x1b[?u\x1b[c"));
    EXPECT_TRUE(child.view().win32_input_mode());
    EXPECT_EQ(child.view().kitty_depth(), n.answerKitty ? 1 : 0);
    if (!n.answerAttributes && !n.answerKitty) {
        EXPECT_GE(upAfter, 150) << "did not wait for an answer";
    }

    go.signal_child();
    int status = child.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_terminal_restored(child);
    EXPECT_EQ(contains(child.output(), "\x1b[>15u"), n.answerKitty);
}

INSTANTIATE_TEST_SUITE_P(Terminals, NormalEndTest,
                         ::testing::Values(Negotiation{"Kitty", true, true}, Negotiation{"Legacy", false, true},
                                           Negotiation{"Silent", false, false}),
                         [](const ::testing::TestParamInfo<Negotiation>& info) { return info.param.name; });

class EndingSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalTest, RestoresTheTerminalAndEndsByTheSignal) {
    const int sig = GetParam();
    const bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    PtyChildOptions options;
    options.answerKitty = true;
    PtyChild child(options);
    Go go;
    ASSERT_TRUE(child.start([&] {
        install_keyboard();
        draw_frame();
        if (crash) {
            go.wait_in_child();
            raise(sig);
        }
        for (;;) pause();
    }));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    ASSERT_EQ(child.view().kitty_depth(), 1);
    auto sent = Clock::now();
    if (crash) {
        go.signal_child();
    } else {
        kill(child.pid(), sig);
    }
    int status = child.wait_exit();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_LT(took, 1000);
    expect_terminal_restored(child);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                           SIGILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = sigabbrev_np(info.param);
                             return name;
                         });

TEST(EndOfInput, EndsAsAHangUpAndRestoresTheScreen) {
    PtyChildOptions options;
    options.stdinFromPipe = true;
    PtyChild child(options);
    ASSERT_TRUE(child.start(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    expect_hang_up_at_end_of_input(child);
    expect_terminal_restored(child, false);
}

// The window closed: the terminal is gone, so there is nothing left to
// restore; the process must still end promptly, as on a hang-up.
TEST(EndOfInput, ClosedTerminalEndsTheProcessAsAHangUp) {
    PtyChild child(PtyChildOptions{});
    ASSERT_TRUE(child.start(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child); }));
    expect_hang_up_at_end_of_input(child);
}

TEST(KeyboardStart, KeysTypedWhileTheQueriesWaitAreKept) {
    PtyChildOptions options;
    options.beforeAnswers = "\x1b[C";  // Right, typed before the terminal answers
    PtyChild child(options);
    ASSERT_TRUE(child.start([] {
        install_keyboard();
        const int wanted[] = {kKeyRight, kKeyLeft};
        for (int key : wanted) {
            for (;;) {
                uint32_t seen = keyState.changes.load();
                if (key_held(key)) break;
                wait_for_key_change(seen);
            }
            for (;;) {
                uint32_t seen = keyState.changes.load();
                if (!key_held(key)) break;
                wait_for_key_change(seen);
            }
        }
        restore_keyboard();
        host_print_message("both keys seen\n");
        host_exit(0);
    }));
    ASSERT_TRUE(child.wait_until([&] { return contains(child.output(), "\x1b[?9001h"); }));
    child.send("\x1b[D");
    int status = child.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_TRUE(contains(child.output(), "both keys seen"));
    expect_terminal_restored(child);
}

TEST(ClosingMessage, PrintsPlainTextOnTheNormalScreen) {
    PtyChild child(PtyChildOptions{});
    Go go;
    ASSERT_TRUE(child.start([&] {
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
    int status = child.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_terminal_restored(child);
    // The escape sequences show as glyphs and do nothing: no colour, no title.
    EXPECT_EQ(child.view().text(1, 1, 32), "Path: C:\\games←[31mred←]0;title•");
    for (int x = 1; x <= 32; ++x) EXPECT_TRUE(child.view().foreground(x, 1).isDefault) << "column " << x;
    // Valid UTF-8 passes; a lone CP437 byte and a C1 control in UTF-8 show as glyphs.
    EXPECT_EQ(child.view().text(1, 2, 12), "été é ┬¢ end");
    EXPECT_FALSE(child.view().raw_control_seen());
}

TEST(Resize, RedrawsTheWholeScreenAndShowsTheNoticeWhenTooSmall) {
    PtyChildOptions options;
    options.columns = 60;
    options.rows = 20;
    PtyChild child(options);
    ASSERT_TRUE(child.start(draw_and_wait));
    ASSERT_TRUE(child.wait_until([&] { return contains(child.view().text(1, 1, 60), "Please make this window"); }));

    child.resize(80, 25);
    ASSERT_TRUE(child.wait_until([&] { return screen_is_up(child) && child.view().text(80, 25, 1) == "╝"; }));

    // Whatever the terminal made of its screen, the next size gets it whole.
    child.view().feed("\x1b[H\x1b[2Jjunk\x1b[10;10Hjunk");
    child.resize(100, 30);
    ASSERT_TRUE(child.wait_until([&] { return child.view().text(1, 1, 1) == "╔" && child.view().text(80, 25, 1) == "╝"; }));
    child.pump(100);
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(child.view().text(1, y, 1), "║") << "row " << y;
        EXPECT_EQ(child.view().text(80, y, 1), "║") << "row " << y;
        for (int x = 2; x <= 79; ++x) ASSERT_TRUE(child.view().blank(x, y)) << x << "," << y;
    }
    for (int x = 81; x <= 100; ++x) EXPECT_TRUE(child.view().blank(x, 10)) << "column " << x;

    kill(child.pid(), SIGTERM);
    child.wait_exit();
    expect_terminal_restored(child);
}

}  // namespace
}  // namespace qvn
