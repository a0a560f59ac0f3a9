// The real editor in a pseudo-terminal under what a busy system and a
// hostile user do to a process: stopped and continued (SIGTSTP, SIGSTOP,
// SIGCONT, as a shell's job control does), every other signal whose default
// action ends the process, output to a pipe, closed standard descriptors,
// a long type-ahead during the start-up queries, and taps while a key the
// editor never tests is held. Each checks the terminal as it is left, how
// the process ends where it ends, and the saves byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "support/posix/editor_session.h"
#include "support/posix/process_info.h"
#include "support/posix/save_snapshot.h"
#include "support/posix/signal_names.h"
#include "support/posix/strength_squad.h"

namespace qvn::test {
namespace {

using Squad = StrengthSquad;

// Starts the editor and opens Kess's statistics: the highlight on "ST".
::testing::AssertionResult start_on_strength(EditorSession& editor) {
    if (!editor.start()) return ::testing::AssertionFailure() << "no first screen\n" << editor.term().dump();
    editor.tap(Key::Enter, 3);
    if (editor.field_name(1) != "ST") return ::testing::AssertionFailure() << "no statistics\n" << editor.term().dump();
    return ::testing::AssertionSuccess();
}

std::string strength_text(uint32_t value) { return std::to_string(value); }

// Right on "ST": the screen shows `value`, which the save then holds.
void raise_strength_to(EditorSession& editor, Squad& squad, uint32_t value) {
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), strength_text(value)) << editor.term().dump();
    squad.expect_strength(value);
}

// Leaves from the field list: a clean end, and the saves hold exactly the
// edits made.
void leave_and_check(EditorSession& editor, const Squad& squad) {
    editor.tap(Key::Escape, 4);
    EXPECT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// Every cell of the screen: its glyph and its attribute.
std::string screen_of(const PtyTerminal& term) {
    std::string cells;
    for (int y = 1; y <= term.rows(); ++y) {
        for (int x = 1; x <= term.columns(); ++x) {
            cells.push_back(static_cast<char>(term.glyph(x, y)));
            cells.push_back(static_cast<char>(term.attribute(x, y)));
        }
    }
    return cells;
}

TerminalOptions job_options(InputForm form) {
    TerminalOptions options = TerminalOptions::for_form(form);
    options.asJob = true;
    return options;
}

// ---- Stop and continue ----------------------------------------------------

using StopCase = std::tuple<Named<int>, InputForm>;

class SignalsStopTest : public ::testing::TestWithParam<StopCase> {};

// Stopped on the field list after an edit and continued after a shell has
// printed its prompt and put its own termios back: SIGTSTP gives the
// terminal back as at the end of the run before the process stops (SIGSTOP
// cannot be caught: nothing can be given back); the continue puts raw mode,
// the alternate screen, the keyboard modes and the hidden cursor back and
// draws the whole screen again; keys act again, Ctrl+Z among them does
// nothing, and the run ends cleanly with every edit in the file.
TEST_P(SignalsStopTest, GivesTheTerminalBackAndTakesItAgainOnContinue) {
    auto [stop, form] = GetParam();
    Squad squad;
    EditorSession editor(squad.install, job_options(form));
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    raise_strength_to(editor, squad, kFirstStrength + 1);
    if (HasFailure()) return;
    const std::string shown = screen_of(term);
    const int kittyDepth = term.kitty_flags_depth();

    term.send_signal(stop);
    ASSERT_TRUE(term.wait_stopped()) << "not stopped";
    if (stop == SIGTSTP) {
        EXPECT_TRUE(terminal_as_found(term));
    }
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));

    term.act_as_shell("\r\n$ jobs\r\n[1]+  Stopped                 qvn_edit\r\n$ fg\r\n");
    ASSERT_FALSE(term.termios_raw());
    term.send_signal(SIGCONT);
    EXPECT_TRUE(term.wait_until([&] { return !term.stopped() && term.termios_raw() && screen_of(term) == shown; }))
        << term.dump();
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_EQ(term.kitty_flags_depth(), kittyDepth);
    EXPECT_TRUE(term.win32_input_mode());

    raise_strength_to(editor, squad, kFirstStrength + 2);
    term.send("\x1a");  // Ctrl+Z: a plain byte in raw mode
    ASSERT_TRUE(term.wait_idle());
    EXPECT_FALSE(term.stopped());
    raise_strength_to(editor, squad, kFirstStrength + 3);
    leave_and_check(editor, squad);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsStopTest,
                         ::testing::Combine(::testing::Values(signal_param(SIGTSTP), signal_param(SIGSTOP)),
                                            ::testing::Values(InputForm::Legacy, InputForm::Kitty)),
                         test::ParamName());

// The editor as a shell's job, in a kitty terminal, on Kess's statistics.
class SignalsStoppedEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start_on_strength(editor)); }
    Squad squad;
    EditorSession editor{squad.install, job_options(InputForm::Kitty)};
    PtyTerminal& term = editor.term();
};

// A key held when the process stops is let go elsewhere: its release never
// comes. After the continue it counts as released, so the main loop, which
// waited for that release, acts on the next key; the held key does not act
// again.
TEST_F(SignalsStoppedEditorTest, KeyHeldAtTheStopIsReleasedOnContinue) {
    term.press(Key::Right);
    ASSERT_TRUE(term.wait_until([&] { return editor.field_value(1) == strength_text(kFirstStrength + 1); }))
        << term.dump();
    ASSERT_TRUE(term.wait_idle());

    term.send_signal(SIGTSTP);
    ASSERT_TRUE(term.wait_stopped()) << "not stopped";
    term.send_signal(SIGCONT);
    ASSERT_TRUE(term.wait_until([&] { return !term.stopped() && term.alternate_screen() && editor.title_shown(); }))
        << term.dump();
    ASSERT_TRUE(term.wait_idle());

    editor.tap(Key::Left);
    EXPECT_EQ(editor.field_value(1), strength_text(kFirstStrength)) << term.dump();
    EXPECT_EQ(squad.strength_on_disk(), kFirstStrength);
    leave_and_check(editor, squad);
}

// Occurrences of `sequence` in `text` from `from` on.
int count_of(const std::string& text, const std::string& sequence, size_t from = 0) {
    int count = 0;
    for (size_t at = text.find(sequence, from); at != std::string::npos; at = text.find(sequence, at + 1)) ++count;
    return count;
}

// A kitty terminal: the flags go with the stop and come back with the
// continue, pushed again on the alternate screen and confirmed by a flags
// query after the push; focus events come back too. A legacy Right typed
// while stopped (the flags were popped) arrives before that answer: it is
// a tap, which acts once and sticks not, so the next key acts. At the end
// every push has its pop and every mode is undone.
TEST_F(SignalsStoppedEditorTest, ContinueRestoresTheKittyFlagsOnTheAlternateScreenWithAKeyTypedWhileStopped) {
    ASSERT_EQ(term.kitty_stack_depth(true), 1);
    ASSERT_TRUE(term.focus_events());
    const size_t beforeStop = term.output().size();

    term.send_signal(SIGTSTP);
    ASSERT_TRUE(term.wait_stopped()) << "not stopped";
    EXPECT_TRUE(terminal_as_found(term));
    term.send(legacy_key_press(Key::Right));
    term.send_signal(SIGCONT);
    ASSERT_TRUE(term.wait_until([&] {
        return !term.stopped() && term.termios_raw() && editor.field_value(1) == strength_text(kFirstStrength + 1);
    })) << term.dump();
    squad.expect_strength(kFirstStrength + 1);
    ASSERT_TRUE(term.wait_idle());
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_TRUE(term.focus_events());
    EXPECT_EQ(term.kitty_stack_depth(true), 1);
    EXPECT_EQ(term.kitty_stack_depth(false), 0);
    const std::string& out = term.output();
    size_t entered = out.find("\x1b[?1049h", beforeStop);
    ASSERT_NE(entered, std::string::npos);
    EXPECT_NE(out.find("\x1b[>15u\x1b[?u", entered), std::string::npos) << "no push confirmed on the alternate screen";

    editor.tap(Key::Left);
    EXPECT_EQ(editor.field_value(1), strength_text(kFirstStrength)) << term.dump();
    squad.expect_strength(kFirstStrength);
    leave_and_check(editor, squad);
    EXPECT_TRUE(term.left_clean());
    EXPECT_EQ(count_of(out, "\x1b[>15u"), 2);
    EXPECT_EQ(count_of(out, "\x1b[<u"), 2);
    EXPECT_EQ(count_of(out, "\x1b[?1004h"), count_of(out, "\x1b[?1004l"));
}

// `kill %1` on the stopped editor: the shell sends SIGTERM and SIGCONT; the
// editor ends by SIGTERM with the terminal as it found it.
TEST_F(SignalsStoppedEditorTest, EndsByATerminationSentWhileStopped) {
    raise_strength_to(editor, squad, kFirstStrength + 1);
    term.send_signal(SIGTSTP);
    ASSERT_TRUE(term.wait_stopped()) << "not stopped";
    term.send_signal(SIGTERM);
    term.send_signal(SIGCONT);
    std::optional<int> status = term.wait_exit(2000);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(term.exit_signal(), SIGTERM) << "status " << *status;
    EXPECT_TRUE(terminal_as_found(term));
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// Where no shell controls the process group (the editor leads its own
// session, as when a terminal window runs it directly), the system does not
// stop it on SIGTSTP: the editor takes the terminal again at once and works
// on.
TEST(SignalsUncontrolledStopTest, StopTheSystemDoesNotCarryOutLeavesTheEditorWorking) {
    Squad squad;
    EditorSession editor(squad.install, InputForm::Kitty);
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    const std::string shown = screen_of(term);
    term.send_signal(SIGTSTP);
    ASSERT_TRUE(term.wait_idle());
    EXPECT_FALSE(term.stopped());
    EXPECT_TRUE(term.wait_until([&] { return term.termios_raw() && screen_of(term) == shown; })) << term.dump();
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_EQ(term.kitty_flags_depth(), 1);
    raise_strength_to(editor, squad, kFirstStrength + 1);
    leave_and_check(editor, squad);
}

// ---- A stop while the terminal does not read ------------------------------

// Makes the editor draw its whole screen again and again (resizes) while
// the terminal reads none of it, until its main thread is blocked writing:
// it then holds the output lock for as long as the terminal does not read.
::testing::AssertionResult block_output(pid_t editor) {
    auto start = std::chrono::steady_clock::now();
    int blockedLooks = 0;
    while (blockedLooks < 5) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            return ::testing::AssertionFailure() << "the editor never blocked writing";
        }
        if (main_thread_system_call(editor) == SYS_write) {
            ++blockedLooks;  // still there a few looks later: blocked, not just writing
        } else {
            blockedLooks = 0;
            ::kill(editor, SIGWINCH);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionSuccess();
}

// Waits, without reading any of the output, until every thread of the
// process is stopped.
bool stopped_unread(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        if (all_threads_in(pid, 'T')) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// `kill -TSTP` while the editor is blocked writing to a terminal that has
// stopped reading: the escape sequences cannot go out, but the termios is
// given back before the process stops, so the shell can read a line again.
// The continue takes raw mode and the screen again, and the run goes on.
TEST(SignalsStalledStopTest, StopWhileTheTerminalDoesNotReadGivesTheTermiosBack) {
    Squad squad;
    EditorSession editor(squad.install, job_options(InputForm::Legacy));
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    raise_strength_to(editor, squad, kFirstStrength + 1);
    ASSERT_TRUE(block_output(term.pid()));

    term.send_signal(SIGTSTP);
    ASSERT_TRUE(stopped_unread(term.pid())) << "not stopped";
    EXPECT_TRUE(term.termios_restored()) << "stopped in raw mode";
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));

    ASSERT_TRUE(term.wait_stopped());  // the terminal reads again
    term.act_as_shell("\r\n$ fg\r\n");
    term.send_signal(SIGCONT);
    EXPECT_TRUE(term.wait_until([&] { return !term.stopped() && term.termios_raw() && editor.title_shown(); }))
        << term.dump();
    ASSERT_TRUE(term.wait_idle());
    raise_strength_to(editor, squad, kFirstStrength + 2);
    leave_and_check(editor, squad);
}

// Keys typed while the editor's main thread is blocked writing are left
// unread; a stop gives the terminal back without them, so that none
// reaches the shell as a line, and none acts once the editor goes on.
TEST(SignalsStalledStopTest, KeysLeftUnreadAtAStopDoNotReachTheShell) {
    Squad squad;
    EditorSession editor(squad.install, job_options(InputForm::Legacy));
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    ASSERT_TRUE(block_output(term.pid()));
    ASSERT_EQ(term.send_unread("]=[rm -rf x\r"), 12u);
    term.send_signal(SIGTSTP);
    ASSERT_TRUE(stopped_unread(term.pid())) << "not stopped";
    EXPECT_EQ(term.leftover_input(), "");
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
    term.send_signal(SIGKILL);
}

// The pid of the one child of `parent`, or -1.
pid_t only_child(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    if (!(children >> child)) return -1;
    return child;
}

// The same under a real interactive shell, dash, which leaves the termios
// of a stopped job as the job left it: the editor is stopped from outside
// while its output is blocked, and the `fg` typed afterwards (a line dash
// can read only in canonical mode) brings it back to the screen.
TEST(SignalsStalledStopTest, FgUnderDashBringsTheEditorBack) {
    Squad squad;
    TerminalOptions options;
    options.program = "/bin/dash";
    options.arguments = {"-i"};
    options.extraEnvironment = {"PS1=$ "};
    PtyTerminal term(options);
    ASSERT_TRUE(term.start(squad.install.root()));
    ASSERT_TRUE(term.wait_until([&] { return term.output().find("$ ") != std::string::npos; })) << term.dump();
    term.send(std::string(QVN_EDIT_BINARY) + "\r");
    ASSERT_TRUE(term.wait_until([&] { return term.alternate_screen() && term.termios_raw(); })) << term.dump();
    ASSERT_TRUE(term.wait_idle());
    pid_t editor = only_child(term.pid());
    ASSERT_GT(editor, 0);
    ASSERT_TRUE(block_output(editor));

    ::kill(editor, SIGTSTP);
    ASSERT_TRUE(stopped_unread(editor)) << "not stopped";
    ASSERT_TRUE(term.wait_until([&] { return term.output().find("Stopped") != std::string::npos; })) << term.dump();
    ASSERT_TRUE(term.wait_idle());
    term.send("fg\r");
    EXPECT_TRUE(term.wait_until([&] {
        return !all_threads_in(editor, 'T') && term.termios_raw() && term.alternate_screen();
    })) << "fg did not bring the editor back\n"
        << term.dump();
    ASSERT_TRUE(term.wait_idle());
    term.tap(Key::Escape);  // the farewell
    ASSERT_TRUE(term.wait_until([&] { return !term.alternate_screen() && !term.termios_raw(); })) << term.dump();
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// ---- A crash on a small stack ------------------------------------------------

// `ulimit -s` as a shell sets it, then `program` in its place.
TerminalOptions with_stack_limit(int kib, const char* program) {
    TerminalOptions options = TerminalOptions::for_form(InputForm::Kitty);
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -s " + std::to_string(kib) + " && exec \"$0\"", program};
    return options;
}

class SignalsSmallStackTest : public ::testing::TestWithParam<Named<int>> {};

// A stack overflow once the editor has the terminal: the crash handler,
// on its alternate stack, puts the terminal back, and the process ends by
// SIGSEGV.
TEST_P(SignalsSmallStackTest, StackOverflowEndsBySigsegvWithTheTerminalPutBack) {
    Squad squad;
    PtyTerminal term(with_stack_limit(GetParam(), QVN_EDIT_STACK_OVERFLOW_BINARY));
    ASSERT_TRUE(term.start(squad.install.root()));
    std::optional<int> status = term.wait_exit(5000);
    ASSERT_TRUE(status.has_value()) << "still running\n" << term.dump();
    EXPECT_EQ(term.exit_signal(), SIGSEGV) << "status " << *status;
    EXPECT_NE(term.output().find("\x1b[?1049h"), std::string::npos) << "ended before it took the terminal";
    EXPECT_TRUE(terminal_as_found(term)) << term.dump();
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// The real editor on a stack that small: the paths it forms take none of
// it, so it opens the save, edits and ends as always. (A sanitizer's own
// records take more stack than that.)
TEST_P(SignalsSmallStackTest, EditorRunsToItsEnd) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized editor needs more stack than the limit";
#endif
    Squad squad;
    EditorSession editor(squad.install, with_stack_limit(GetParam(), QVN_EDIT_BINARY));
    ASSERT_TRUE(start_on_strength(editor));
    raise_strength_to(editor, squad, kFirstStrength + 1);
    leave_and_check(editor, squad);
}

INSTANTIATE_TEST_SUITE_P(Limits, SignalsSmallStackTest,
                         ::testing::Values(Named<int>{"16KiB", 16}, Named<int>{"24KiB", 24}), test::ParamName());

// ---- Signals that end the process -----------------------------------------

class SignalsEndingTest : public ::testing::TestWithParam<Named<int>> {};

// Sent on the field list after an edit: the terminal is put back, the
// process ends by that signal, and the save holds the edit.
TEST_P(SignalsEndingTest, RestoresTheTerminalAndEndsByTheSignal) {
    int signal = GetParam();
    Squad squad;
    EditorSession editor(squad.install, InputForm::Kitty);
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    raise_strength_to(editor, squad, kFirstStrength + 1);
    if (HasFailure()) return;

    term.send_signal(signal);
    std::optional<int> status = term.wait_exit(2000);
    ASSERT_TRUE(status.has_value()) << "still running after " << signal_name(signal);
    EXPECT_EQ(term.exit_signal(), signal) << "status " << *status;
    EXPECT_TRUE(terminal_as_found(term));
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsEndingTest,
                         ::testing::Values(signal_param(SIGUSR1), signal_param(SIGUSR2), signal_param(SIGALRM),
                                           signal_param(SIGVTALRM), signal_param(SIGPROF), signal_param(SIGXCPU),
                                           signal_param(SIGPOLL), signal_param(SIGPWR), signal_param(SIGSTKFLT),
                                           signal_param(SIGSYS), signal_param(SIGTRAP), signal_param(SIGRTMIN),
                                           signal_param(SIGRTMAX)),
                         test::ParamName());

// Sent while the exit waits for the terminal's last answer (a slow link:
// it comes 1.9 s late, the wait lasting 2 s): the signal ends the editor
// at once, by that signal, with the terminal as it found it.
class SignalsDuringTheExitsWaitTest : public ::testing::TestWithParam<Named<int>> {};

TEST_P(SignalsDuringTheExitsWaitTest, EndsTheWaitAtOnce) {
    int signal = GetParam();
    for (InputForm form : {InputForm::Legacy, InputForm::Kitty}) {
        SCOPED_TRACE(input_form_name(form));
        Squad squad;
        TerminalOptions options = TerminalOptions::for_form(form);
        options.laterAttributesDelayMs = 1900;
        EditorSession editor(squad.install, options);
        PtyTerminal& term = editor.term();
        ASSERT_TRUE(editor.start()) << term.dump();
        term.press(Key::Escape);
        term.release(Key::Escape);
        auto exitQuerySent = [&] {
            const std::string& out = term.output();
            size_t first = out.find("\x1b[c");
            return first != std::string::npos && out.find("\x1b[c", first + 1) != std::string::npos;
        };
        ASSERT_TRUE(term.wait_until(exitQuerySent, 5000)) << term.dump();
        term.send_signal(signal);
        std::optional<int> status = term.wait_exit(1500);  // the exit's own wait lasts 2 s
        ASSERT_TRUE(status.has_value()) << "the exit's wait went on after " << signal_name(signal);
        EXPECT_EQ(term.exit_signal(), signal) << "status " << *status;
        EXPECT_TRUE(terminal_as_found(term));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsDuringTheExitsWaitTest,
                         ::testing::Values(signal_param(SIGTERM), signal_param(SIGINT), signal_param(SIGHUP),
                                           signal_param(SIGQUIT)),
                         test::ParamName());

// SIGPIPE and SIGXFSZ are ignored (a write to a closed output or past the
// file-size limit fails instead): sent from outside they change nothing.
class SignalsIgnoredTest : public ::testing::TestWithParam<Named<int>> {};

TEST_P(SignalsIgnoredTest, SentFromOutsideChangesNothing) {
    Squad squad;
    EditorSession editor(squad.install, InputForm::Legacy);
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    term.send_signal(GetParam());
    ASSERT_TRUE(term.wait_idle());
    EXPECT_FALSE(term.exited());
    raise_strength_to(editor, squad, kFirstStrength + 1);
    leave_and_check(editor, squad);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsIgnoredTest, ::testing::Values(signal_param(SIGPIPE), signal_param(SIGXFSZ)),
                         test::ParamName());

// `qvn_edit | head -c 20`: output to a pipe is not a terminal, so the
// editor ends at once with status 1 and one line on standard error, before
// anything reaches the pipe; the keyboard's terminal keeps its settings.
TEST(SignalsPipeTest, OutputToAPipeEndsAtOnceWithoutWritingIntoIt) {
    Squad squad;
    TerminalOptions options;
    options.outputToPipe = true;
    PtyTerminal term(options);
    ASSERT_TRUE(term.start(squad.install.root()));
    std::optional<int> status = term.wait_exit(2000);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(term.exit_signal(), 0);
    EXPECT_EQ(term.read_output_pipe(20, 200), "");
    term.close_output_pipe();
    EXPECT_NE(term.output().find("standard output is not a terminal"), std::string::npos) << term.output();
    EXPECT_TRUE(term.termios_restored());
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// ---- Closed standard descriptors ------------------------------------------

TerminalOptions closed_options(int fd) {
    TerminalOptions options;
    options.closedDescriptors = {fd};
    return options;
}

// `qvn_edit <&-` and `qvn_edit >&-`: the closed descriptor is opened on
// /dev/null, which is not a terminal: one line on standard error (which
// the closed descriptor's number did not take) and status 1, with the
// terminal left as it was and nothing drawn on it.
struct ClosedCase {
    int fd;
    const char* said;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << (c.fd == 0 ? "Input" : "Output"); }

class SignalsClosedDescriptorEndTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(SignalsClosedDescriptorEndTest, EndsWithOneLineAndStatusOne) {
    Squad squad;
    PtyTerminal term(closed_options(GetParam().fd));
    ASSERT_TRUE(term.start(squad.install.root()));
    std::optional<int> status = term.wait_exit(2000);
    ASSERT_TRUE(status.has_value()) << "still running\n" << term.dump();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(term.exit_signal(), 0);
    EXPECT_NE(term.output().find(GetParam().said), std::string::npos) << term.output();
    EXPECT_EQ(term.output().find('\x1b'), std::string::npos) << "drawn on the terminal";
    EXPECT_TRUE(terminal_as_found(term));
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, SignalsClosedDescriptorEndTest,
                         ::testing::Values(ClosedCase{0, "standard input is not a terminal"},
                                           ClosedCase{1, "standard output is not a terminal"}),
                         test::ParamName());

// `qvn_edit 2>&-`: error output opened on /dev/null, no file the editor
// opens takes its number, and the run is as always.
TEST(SignalsClosedDescriptorTest, ClosedErrorOutputIsOpenedOnDevNull) {
    Squad squad;
    EditorSession editor(squad.install, closed_options(2));
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    EXPECT_TRUE(editor.holds_open(squad.install.save_path(kSquadSaveName)));
    EXPECT_EQ(descriptor_target(term.pid(), 2), "/dev/null");
    raise_strength_to(editor, squad, kFirstStrength + 1);
    leave_and_check(editor, squad);
}

// ---- A start that cannot take the keyboard -----------------------------------

// A system out of descriptors for the editor (`ulimit -n`): with 4, the
// signalfd takes the last one and the key input's wake pipe finds none;
// with 5, that pipe finds one of its two; with 6 and 7 the same befalls the
// signal watcher's wake pipe. The editor must then end with one line and
// status 1, the terminal put back: the process signals are blocked by then,
// so an editor that went on without its wake pipes or its watcher would
// miss every resize and stop, or hang deaf to every signal but SIGKILL.
class SignalsDescriptorLimitTest : public ::testing::TestWithParam<Named<int>> {};

TEST_P(SignalsDescriptorLimitTest, EndsWithOneLineAndStatusOneAndTheTerminalPutBack) {
    Squad squad;
    TerminalOptions options = TerminalOptions::for_form(InputForm::Kitty);
    options.program = "/bin/sh";
    // Descriptors the test runner left open are closed first, so the limit
    // counts from 3.
    options.arguments = {
        "-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n " + std::to_string(GetParam()) + " && exec \"$0\"",
        QVN_EDIT_BINARY};
    PtyTerminal term(options);
    ASSERT_TRUE(term.start(squad.install.root()));
    std::optional<int> status = term.wait_exit(3000);
    ASSERT_TRUE(status.has_value()) << "still running\n" << term.dump();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(term.output().find("qvn_edit could not "), std::string::npos) << term.output();
    EXPECT_TRUE(term.left_clean()) << term.dump();
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(Limits, SignalsDescriptorLimitTest,
                         ::testing::Values(Named<int>{"Descriptors4", 4}, Named<int>{"Descriptors5", 5},
                                           Named<int>{"Descriptors6", 6}, Named<int>{"Descriptors7", 7}),
                         test::ParamName());

// ---- Type-ahead during the start-up queries --------------------------------

struct TypeAheadCase {
    const char* name;
    int beforeAnswers;  // Right presses typed before the terminal answers the queries
    int withAnswer;     // and typed in the same write as its answer, after it
};

void PrintTo(const TypeAheadCase& c, std::ostream* os) { *os << c.name; }

class SignalsTypeAheadTest : public ::testing::TestWithParam<TypeAheadCase> {};

std::string keys_to_strength(int rights) {
    std::string keys;
    for (int i = 0; i < 3; ++i) keys += legacy_key_press(Key::Enter);
    for (int i = 0; i < rights; ++i) keys += legacy_key_press(Key::Right);
    return keys;
}

// Everything typed while the editor waits for the terminal's answers is
// kept and acted on, whatever its length: the field list opens and every
// Right counts.
TEST_P(SignalsTypeAheadTest, EveryKeyTypedDuringTheStartUpQueriesActs) {
    const TypeAheadCase& c = GetParam();
    Squad squad;
    TerminalOptions options;
    if (c.beforeAnswers > 0) options.typeAhead = keys_to_strength(c.beforeAnswers);
    if (c.withAnswer > 0) options.afterFirstAttributes = keys_to_strength(c.withAnswer);
    EditorSession editor(squad.install, options);
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(term.start(squad.install.root()));
    uint32_t wanted = kFirstStrength + static_cast<uint32_t>(c.beforeAnswers + c.withAnswer);
    EXPECT_TRUE(term.wait_until(
        [&] { return editor.field_name(1) == "ST" && editor.field_value(1) == strength_text(wanted); }, 60000))
        << term.dump();
    ASSERT_TRUE(term.wait_idle());
    EXPECT_EQ(editor.field_value(1), strength_text(wanted));
    EXPECT_EQ(squad.strength_on_disk(), wanted);
    squad.expect_strength(wanted);
    leave_and_check(editor, squad);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SignalsTypeAheadTest,
                         ::testing::Values(TypeAheadCase{"PastFourKiB", 2000, 0}, TypeAheadCase{"AfterTheAnswer", 0, 3},
                                           TypeAheadCase{"BothPastFourKiB", 1400, 3}),
                         test::ParamName());

// ---- A key the editor never tests, held ------------------------------------

// win32-input-mode events of the left Shift (scan code 0x2A) going down and up.
constexpr char kShiftDown[] = "\x1b[16;42;0;1;16;1_";
constexpr char kShiftUp[] = "\x1b[16;42;0;0;0;1_";

// While Shift is held (as Windows Terminal reports it), ten legacy taps of
// Right in one read are ten edits: the taps do not give up waiting for the
// main loop because of a key it never looks at.
TEST(SignalsUntestedKeyTest, TapsWhileShiftIsHeldAllAct) {
    Squad squad;
    EditorSession editor(squad.install, InputForm::Legacy);
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(start_on_strength(editor));
    std::string keys = kShiftDown;
    for (int i = 0; i < 10; ++i) keys += legacy_key_press(Key::Right);
    keys += kShiftUp;
    term.send(keys);
    EXPECT_TRUE(term.wait_until([&] { return editor.field_value(1) == strength_text(kFirstStrength + 10); }))
        << term.dump();
    ASSERT_TRUE(term.wait_idle());
    EXPECT_EQ(editor.field_value(1), strength_text(kFirstStrength + 10));
    EXPECT_EQ(squad.strength_on_disk(), kFirstStrength + 10);
    squad.expect_strength(kFirstStrength + 10);
    leave_and_check(editor, squad);
}

}  // namespace
}  // namespace qvn::test
