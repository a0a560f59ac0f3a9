// End-to-end harness: runs a program (by default the real qvn_edit), or a
// piece of the test program in a forked child, in a pseudo-terminal whose
// other end is the test terminal of vterm_terminal.h: everything the
// program writes is drawn there (each cell's character and colours read
// back exactly as a terminal shows them), and the terminal's answers go
// back to the program.
//
// Keys are played as one of two terminals (the form):
//   - Legacy: xterm; keys are the bytes it sends for a press (taps; no
//             releases);
//   - Kitty:  a terminal that speaks the kitty keyboard protocol; keys are
//             sent in the form the current screen's flags ask for: with
//             none, the legacy bytes; with "disambiguate" (1), Escape and
//             the keypad as `CSI code u`; with "report event types" (2),
//             explicit press and release events (`CSI code;1:1u` /
//             `CSI code;1:3u`, `CSI 1;1:1A`, ...) for keys that give no
//             text, and for all keys with "report all keys" (8).
// Focus events (`CSI ? 1004 h`) are sent by focus_out/focus_in while the
// program has asked for them.
//
// Synchronisation never relies on fixed sleeps alone:
//   - wait_until(condition) feeds output and tests the condition after every
//     chunk (or every byte) until it holds or the timeout passes;
//   - wait_idle() returns once the program has read all input, written
//     nothing more, and all its threads are asleep (from /proc);
//   - wait_exit() waits for the process to end and gives its status.
//
// After the program ends, the terminal's state tells whether it was left
// clean: alternate_screen(), cursor_visible(), kitty_flags_depth(),
// win32_input_mode(), focus_events() and termios_restored() (the slave's
// termios compared with the one before start).
//
// Coordinates are 1-based, column first, as on the editor's screen.
// Typical use:
//   PtyTerminal term(TerminalOptions::for_form(InputForm::Kitty));
//   ASSERT_TRUE(term.start(install.root()));
//   ASSERT_TRUE(term.wait_for_text(4, 1, "Qorvane Saved Game Editor"));
//   term.tap(Key::Down);
//   ...
//   term.tap(Key::Escape);
//   EXPECT_EQ(term.wait_exit(), 0);
//   EXPECT_TRUE(term.left_clean());
// or, for a piece of this program:
//   PtyTerminal child;
//   ASSERT_TRUE(child.start_child([] { install_keyboard(); ...; host_exit(0); }));
//   ASSERT_TRUE(child.wait_until([&] { return child.alternate_screen(); }));
//   child.send_signal(SIGTERM);
//   EXPECT_TRUE(child.wait_exit().has_value());
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/posix/vterm_terminal.h"

namespace qvn::test {

enum class InputForm { Legacy, Kitty };

const char* input_form_name(InputForm form);
inline void PrintTo(InputForm form, std::ostream* os) { *os << input_form_name(form); }

// The keys the editor uses, plus the keypad's duplicates.
enum class Key {
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Left,
    Right,
    Minus,
    Equals,
    KeypadMinus,
    KeypadPlus,
    LeftBracket,
    RightBracket,
    Enter,
    KeypadEnter,
    Escape,
};

// The bytes of one key event in the kitty keyboard protocol (`release`
// false: a press) and the bytes a legacy terminal sends for a press.
std::string kitty_key_event(Key key, bool release);
// The kitty protocol's repeat event (type 2) of a held key.
std::string kitty_key_repeat(Key key);
std::string legacy_key_press(Key key);

// What a kitty terminal whose current flags are `flags` sends for a press
// (`release` false) or release of `key`; empty when it sends nothing.
std::string kitty_terminal_key(Key key, bool release, int flags);

// The terminal (size, keyboard protocol, answers) and what runs in it.
struct TerminalOptions : TerminalBehaviour {
    InputForm form = InputForm::Legacy;
    std::string program;  // empty: the qvn_edit binary
    std::vector<std::string> arguments;
    // The child's environment is exactly this (plus `extraEnvironment`), so
    // runs do not depend on the caller's: TERM, PATH, LANG and HOME (the
    // working folder, so no ~/.wine of the caller is ever used), and the
    // sanitizers' *SAN_OPTIONS where the caller has them.
    std::string term = "xterm-256color";
    std::vector<std::string> extraEnvironment;  // "NAME=value"

    // The program runs as a job of a small shell: the shell leads the
    // session and puts the program in a process group of its own in the
    // foreground, so that job control works as under a real shell (a
    // process group that no shell controls is not stopped by SIGTSTP). The
    // shell ends as the program did. pid() is the program's.
    bool asJob = false;
    // Descriptors closed in the program before it starts (`<&-`, `>&-`).
    std::vector<int> closedDescriptors;
    // Standard output is a pipe that the test reads (read_output_pipe) and
    // can close, instead of the terminal.
    bool outputToPipe = false;
    // Standard input is a pipe that the test writes (send) and can close
    // (close_input), instead of the terminal.
    bool inputFromPipe = false;

    // Kitty form: the terminal speaks the protocol and keys are events.
    static TerminalOptions for_form(InputForm form);
};

// The program's CPU time over a stretch of wall time.
struct CpuUse {
    double cpuSeconds = -1;  // -1: unreadable, or the program ended meanwhile
    double wallSeconds = 0;
};

// The cells and modes of the screen are the VtermTerminal's (its readers).
class PtyTerminal : public VtermTerminal {
public:
    explicit PtyTerminal(TerminalOptions options = {});
    ~PtyTerminal();  // kills the program if it still runs
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Starts the program in `workingFolder`. False (with a message on
    // stderr) when the pseudo-terminal or the process cannot be made.
    bool start(const std::string& workingFolder);
    // Forks a child of this test program with the terminal as its
    // controlling terminal (standard input, output and error, in a session
    // of its own, LANG=C.UTF-8, no core files); it runs `body`, then
    // _exit(0). False when the pseudo-terminal or the fork fails.
    bool start_child(const std::function<void()>& body);
    pid_t pid() const { return pid_; }
    const TerminalOptions& options() const { return options_; }

    // ---- Input -----------------------------------------------------------
    // To the program's standard input: the terminal, or the pipe
    // (inputFromPipe).
    void send(std::string_view bytes);
    // End of input: closes the pipe (inputFromPipe), else the terminal goes
    // away (close_master).
    void close_input();
    // The window changes size: the terminal and the pty (SIGWINCH).
    void resize(int columns, int rows);
    // Writes as much of `bytes` as the terminal takes now, reading none of
    // the program's output meanwhile (a terminal that has stopped reading);
    // returns how many bytes were taken.
    size_t send_unread(std::string_view bytes);
    // The key goes down: the bytes the terminal sends for it now (in the
    // Legacy form, or with no flags on the current screen, a tap's bytes).
    void press(Key key);
    // The key goes up: a release event where the current screen's flags
    // report releases of this key and the program still runs; else nothing
    // (a terminal does not report it).
    void release(Key key);
    // The terminal repeats a held key: a repeat event where the current
    // screen's flags report event types for it, else the press's bytes again.
    void repeat(Key key);
    // True when the current screen's flags report the release of `key`.
    bool reports_release(Key key) const;
    // One complete key stroke, waited for. Where releases are reported it
    // sends the press, waits until the program is idle (it has acted and
    // waits for the release), sends the release and waits again; otherwise
    // it sends the bytes and waits until idle; for Escape, whose lone ESC
    // the program takes only after a short delay, it first waits (up to a
    // second) for the program to draw something or end.
    void tap(Key key);
    // The player pastes `text`: marked as a paste (`CSI 200 ~` ...
    // `CSI 201 ~`) where the program has asked for bracketed paste, else
    // the text as it is.
    void paste(std::string_view text);
    // The window loses or gets the focus: `CSI O` / `CSI I`, where the
    // program has asked for focus events.
    void focus_out();
    void focus_in();

    // ---- Output and waiting ----------------------------------------------
    // Reads and feeds what the program wrote within `timeoutMs`; true when
    // something arrived.
    bool pump(int timeoutMs);
    // Feeds output until `condition` holds (tested after every chunk, or
    // after every byte with `everyByte`, to catch a state that the next
    // bytes overwrite) or the timeout passes. True when it held.
    bool wait_until(const std::function<bool()>& condition, int timeoutMs = 5000, bool everyByte = false);
    bool wait_for_text(int x, int y, std::string_view text, int timeoutMs = 5000);
    // True once the program is idle (see top), or has ended.
    bool wait_idle(int timeoutMs = 5000);
    // The exit status (128 + signal for a signal), or nullopt on timeout.
    std::optional<int> wait_exit(int timeoutMs = 5000);
    bool exited() const { return exited_; }
    int exit_signal() const { return exitSignal_; }  // 0 unless ended by a signal

    // Sends the answers the terminal holds back (laterAttributesDelayMs)
    // as their time comes, reading output meanwhile; true once none is left.
    bool send_held_replies(int timeoutMs = 5000);
    // After the program ended: the input it left unread, which the next
    // program on the terminal would read.
    std::string leftover_input();

    // ---- The process ------------------------------------------------------
    // Its CPU time (all its threads, from /proc) over `seconds`, while the
    // harness reads what it writes and, where `repeat` is not empty, sends
    // `repeat` `perSecond` times a second.
    CpuUse cpu_use_over(double seconds, std::string_view repeat = {}, double perSecond = 0);

    // ---- Terminal state --------------------------------------------------
    // The slave's termios now, and whether it equals the one before start
    // (flags, control characters and speeds).
    struct termios termios_now() const;
    bool termios_restored() const;
    // The modes as found (modes_as_found) and the termios restored.
    bool left_clean() const;
    // Everything the program wrote, raw.
    const std::string& output() const { return output_; }

    // ---- Faults ----------------------------------------------------------
    void send_signal(int signal);
    void close_master();  // the terminal window goes away
    // Every thread of the program is stopped (job control).
    bool stopped() const;
    // Waits until it is, then reads all it wrote before it stopped.
    bool wait_stopped(int timeoutMs = 5000);
    // What a shell does when it takes the terminal back from a stopped job:
    // prints `text` (its prompt) and puts back the termios found at start.
    void act_as_shell(std::string_view text);
    // The slave's termios is the editor's raw mode: no echo, no canonical
    // input, no signals from keys, no flow control, no CR translation.
    bool termios_raw() const;
    // Output pipe (outputToPipe): reads up to `count` bytes, waiting up to
    // `timeoutMs`; and closes the reading end, as `head -c` does when done.
    std::string read_output_pipe(size_t count, int timeoutMs = 5000);
    void close_output_pipe();

private:
    bool open_terminal();
    void take_terminal_in_child(int outputPipe);
    void started(pid_t pid);
    void take_output(const char* bytes, size_t length, const std::function<bool()>* condition, bool* held);
    bool reap(bool block);
    size_t unread_input() const;

    TerminalOptions options_;
    int master_ = -1;
    int slave_ = -1;
    int inputPipe_ = -1;     // the writing end (inputFromPipe)
    int inputReadEnd_ = -1;  // its reading end, until the child has it
    pid_t pid_ = -1;
    pid_t waitPid_ = -1;  // the process waited for: the program, or its shell
    int outputPipe_ = -1;
    bool exited_ = false;
    int status_ = -1;
    int exitSignal_ = 0;
    struct termios initialTermios_ {};
    std::string output_;
};

}  // namespace qvn::test
