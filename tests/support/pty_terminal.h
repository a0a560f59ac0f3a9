// End-to-end harness: runs a program (by default the real qvn_edit) in a
// pseudo-terminal and plays the terminal with libvterm.
//
// Everything the program writes is fed into a libvterm screen, so a test can
// read back each cell's character and colours exactly as a terminal shows
// them. The harness plays one of two terminals:
//   - Legacy: xterm; keys are the bytes it sends for a press (taps; no
//             releases);
//   - Kitty:  a terminal that speaks the kitty keyboard protocol, as its
//             rules say: a stack of keyboard flags for each screen (normal
//             and alternate), pushed with `CSI > flags u`, popped with
//             `CSI < n u`, answered to `CSI ? u` from the current screen's
//             stack. Keys are sent in the form the current screen's flags ask
//             for: with none, the legacy bytes; with "disambiguate" (1),
//             Escape and the keypad as `CSI code u`; with "report event types"
//             (2), explicit press and release events (`CSI code;1:1u` /
//             `CSI code;1:3u`, `CSI 1;1:1A`, ...) for keys that give no text,
//             and for all keys with "report all keys" (8).
// The harness answers the program's queries the way a terminal does: `CSI c`
// (primary device attributes) with `CSI ? 62 c`, `CSI 6 n` with the cursor
// position. Focus events (`CSI ? 1004 h`) are sent by focus_out/focus_in
// while the program has asked for them.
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
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qvn::test {

enum class InputForm { Legacy, Kitty };

const char* input_form_name(InputForm form);

// The keys the editor uses, plus the keypad's duplicates.
enum class Key {
    Up, Down, PageUp, PageDown, Home, End, Left, Right,
    Minus, Equals, KeypadMinus, KeypadPlus, LeftBracket, RightBracket,
    Enter, KeypadEnter, Escape,
};

// The bytes of one key event in the kitty keyboard protocol (`release`
// false: a press) and the bytes a legacy terminal sends for a press.
std::string kitty_key_event(Key key, bool release);
// The kitty protocol's repeat event (type 2) of a held key.
std::string kitty_key_repeat(Key key);
std::string legacy_key_press(Key key);

// The kitty keyboard flags.
constexpr int kKittyDisambiguate = 1;
constexpr int kKittyEventTypes = 2;
constexpr int kKittyAllKeys = 8;

// What a kitty terminal whose current flags are `flags` sends for a press
// (`release` false) or release of `key`; empty when it sends nothing.
std::string kitty_terminal_key(Key key, bool release, int flags);

struct TerminalOptions {
    int columns = 80;
    int rows = 25;
    InputForm form = InputForm::Legacy;
    bool kittyKeyboard = false;           // speak the kitty keyboard protocol
    int kittySupportedFlags = 31;         // the flags it knows: a push keeps only these
    bool answerDeviceAttributes = true;   // answer `CSI c`
    // Bytes sent in the same write as the first device-attributes answer,
    // right after it (keys typed while the program waited for it).
    std::string afterFirstAttributes;
    std::string program;                  // empty: the qvn_edit binary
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
    // Typed when the start-up queries arrive, before they are answered.
    std::string typeAhead;

    // Kitty form: the terminal speaks the protocol and keys are events.
    static TerminalOptions for_form(InputForm form);
};

class PtyTerminal {
public:
    explicit PtyTerminal(TerminalOptions options = {});
    ~PtyTerminal();  // kills the program if it still runs
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Starts the program in `workingFolder`. False (with a message on
    // stderr) when the pseudo-terminal or the process cannot be made.
    bool start(const std::string& workingFolder);
    pid_t pid() const { return pid_; }
    const TerminalOptions& options() const { return options_; }

    // ---- Input -----------------------------------------------------------
    void send(std::string_view bytes);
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
    bool wait_until(const std::function<bool()>& condition, int timeoutMs = 5000,
                    bool everyByte = false);
    bool wait_for_text(int x, int y, std::string_view text, int timeoutMs = 5000);
    // True once the program is idle (see top), or has ended.
    bool wait_idle(int timeoutMs = 5000);
    // The exit status (128 + signal for a signal), or nullopt on timeout.
    std::optional<int> wait_exit(int timeoutMs = 5000);
    bool exited() const { return exited_; }
    int exit_signal() const { return exitSignal_; }  // 0 unless ended by a signal

    // ---- The screen as the terminal shows it -----------------------------
    int columns() const { return options_.columns; }
    int rows() const { return options_.rows; }
    uint32_t code_point(int x, int y) const;   // 0 for a never-written cell
    // The cell's glyph as a code page 437 byte ('?' when it has none; a blank
    // or never-written cell gives ' ').
    uint8_t glyph(int x, int y) const;
    // `length` glyphs from (x, y), as code page 437 bytes.
    std::string text(int x, int y, int length) const;
    std::string row_text(int y) const;  // the whole row, trailing blanks cut
    // The PC colours (0-15) of the cell; the terminal's default colours
    // count as light grey on black. -1 when a colour has no PC form.
    int foreground(int x, int y) const;
    int background(int x, int y) const;
    // The PC attribute byte (background << 4 | foreground), or -1.
    int attribute(int x, int y) const;
    // A cell that shows nothing: a blank on black.
    bool blank(int x, int y) const;
    // The first position where `text` stands (search row by row); false if none.
    bool find_text(std::string_view text, int& x, int& y) const;
    // The whole screen as text, for failure messages.
    std::string dump() const;

    // ---- Terminal state --------------------------------------------------
    bool alternate_screen() const { return altScreen_; }
    bool cursor_visible() const { return cursorVisible_; }
    // Entries on the kitty flag stacks of both screens (pushes minus pops),
    // of one screen, and the flags in force on a screen (0: none).
    int kitty_flags_depth() const;
    int kitty_stack_depth(bool alternate) const;
    int kitty_flags(bool alternate) const;
    bool win32_input_mode() const { return win32InputMode_; }
    bool focus_events() const { return focusEvents_; }
    bool kitty_queried() const { return kittyQueried_; }
    // The slave's termios equals the one before start.
    bool termios_restored() const;
    // All of the above as a clean end needs them.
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
    void feed(const char* bytes, size_t length, const std::function<bool()>* condition,
              bool* held);
    void scan_controls(char byte);
    void handle_csi();
    void reply(std::string_view bytes);
    bool reap(bool block);
    bool program_asleep() const;
    bool all_threads_in(char state) const;
    size_t unread_input() const;

    TerminalOptions options_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    pid_t waitPid_ = -1;  // the process waited for: the program, or its shell
    int outputPipe_ = -1;
    bool typeAheadSent_ = false;
    bool exited_ = false;
    int status_ = -1;
    int exitSignal_ = 0;
    struct termios initialTermios_ {};
    ::VTerm* vt_ = nullptr;
    ::VTermScreen* screen_ = nullptr;
    std::string output_;
    // The control-sequence scanner for the queries and keyboard modes.
    int scanState_ = 0;
    std::string csi_;
    bool altScreen_ = false;
    bool cursorVisible_ = true;
    // The screen the scanner has seen switched to, ahead of libvterm (which
    // gets each chunk after the scanner), and the flag stacks, [1] the
    // alternate screen's.
    bool scannedAltScreen_ = false;
    std::vector<int> kittyStacks_[2];
    bool kittyQueried_ = false;
    bool win32InputMode_ = false;
    bool focusEvents_ = false;
    int current_kitty_flags() const { return kitty_flags(scannedAltScreen_); }

    friend struct PtyTerminalCallbacks;
};

}  // namespace qvn::test
