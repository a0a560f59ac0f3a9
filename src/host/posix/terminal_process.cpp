// The run's start and end on a terminal, in the order a run meets them:
// the process's standard descriptors made safe, the check for a terminal,
// the keyboard taken (the signals, raw mode, the keyboard-protocol queries,
// the modes, the key input and the signal watcher) and given back, and the
// exit.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/key_decoder.h"
#include "host/posix/process_signals.h"
#include "host/posix/terminal_input.h"
#include "host/posix/terminal_session.h"
#include "host/terminal.h"

namespace qvn {

// ---- The start of the process: standard input, output and error made safe to
// use before anything else opens a descriptor. One left closed by the caller
// (`qvn_edit <&-`) would otherwise be taken by the first file opened (the
// signalfd, a save), which would then be read as the terminal or written
// over with the screen.

namespace {

// Opens each closed standard descriptor on /dev/null: open returns the
// lowest free number, so going from 0 up fills exactly the closed ones.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        open("/dev/null", O_RDWR);  // not closed: it is the descriptor now
    }
}

}  // namespace

void host_start_process() { open_closed_standard_descriptors(); }

// ---- The editor needs a terminal: standard input and output both a terminal,
// and a TERM that can place the cursor. Anything else (a pipe, a file,
// TERM=dumb or no TERM) gets one line on standard error and status 1, before
// a single byte goes to standard output.

namespace {

const char* what_is_missing() {
    if (isatty(STDIN_FILENO) == 0) return "standard input is not a terminal";
    if (isatty(STDOUT_FILENO) == 0) return "standard output is not a terminal";
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') return "TERM is not set";
    if (std::strcmp(term, "dumb") == 0) return "TERM=dumb cannot place the cursor";
    return nullptr;
}

}  // namespace

void host_require_terminal() {
    const char* missing = what_is_missing();
    if (missing == nullptr) return;
    // One line that fits an 80-column terminal, whatever the reason.
    std::fprintf(stderr, "qvn_edit needs a terminal of 80 x 25: %s.\n", missing);
    std::exit(1);
}

// ---- The keyboard: raw mode, the keyboard-protocol queries, the modes, the
// key input and the watcher; and at the end everything put back as it was.

namespace {

// How long a terminal has to answer the queries before it counts as legacy.
constexpr int kAnswerMilliseconds = 200;
// How long the exit waits for the answer of a terminal that answered at the
// start: it answers in order, after everything it sent before, so the wait
// ends as soon as the answer comes; a slow link may take this long.
constexpr int kExitAnswerMilliseconds = 2000;

constexpr char kQueries[] = "\x1b[?u\x1b[c";  // kitty flags, then device attributes
constexpr char kAttributesQuery[] = "\x1b[c";

uint8_t kept[kKeptInputSize];
int keptCount;
int signalFd = -1;

int64_t now_milliseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

template <int N>
bool send(const char (&sequence)[N]) {
    return write_terminal(sequence, N - 1);
}

struct Answers {
    bool kitty = false;       // a kitty-flags answer came before the device attributes
    bool attributes = false;  // the device-attributes answer came
};

// Reads what the terminal sends until its device-attributes answer comes or
// `milliseconds` are up. Every byte read is kept for the key input when
// `keep` is set, also those after the answer in the same read: key bytes
// typed meanwhile must not be lost, and the input decodes them, answers
// included, in the order they came. Once the kept bytes fill their buffer,
// reading stops and what follows stays with the terminal, answers
// included. Without `keep`, everything up to the answer is read away.
// Where `signals` is a signalfd, the signals it reports are taken meanwhile
// (take_signals_at_exit); `*stop` says whether a stop came.
Answers await_attributes(bool keep, int milliseconds, int signals = -1, bool* stop = nullptr) {
    KeyDecoder decoder = make_key_decoder(false);
    bool kitty = false;
    bool answered = false;
    int64_t deadline = now_milliseconds() + milliseconds;
    while (!answered) {
        int64_t remaining = deadline - now_milliseconds();
        if (remaining <= 0) break;
        int room = keep ? kKeptInputSize - keptCount : 256;
        if (room <= 0) break;
        pollfd p[2] = {{terminal_input_fd(), POLLIN, 0}, {signals, POLLIN, 0}};
        int ready = poll(p, signals >= 0 ? 2 : 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (signals >= 0 && p[1].revents != 0) {
            *stop = take_signals_at_exit(signals) || *stop;
            continue;
        }
        uint8_t bytes[256];
        ssize_t n = read(terminal_input_fd(), bytes, room < 256 ? static_cast<size_t>(room) : sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (keep) kept[keptCount++] = bytes[i];
            KeyEvent events[kKeyEventsPerByte];
            int count = answered ? 0 : decode_key_byte(decoder, bytes[i], events);
            for (int e = 0; e < count; ++e) {
                if (events[e].type == KeyEventType::KittyFlags) kitty = true;
                if (events[e].type == KeyEventType::Attributes) answered = true;
            }
        }
    }
    return Answers{kitty, answered};
}

// Everything the start set up, put back in the reverse order.
void give_keyboard_back() {
    undo_terminal_modes();
    // Key events the terminal sent before it popped the kitty flags or left
    // win32-input-mode (here, or before a closing message), and a late
    // answer, would reach the shell as text: read them away, up to the
    // answer to a query sent after the modes were undone. Only a terminal
    // that answered at the start is asked.
    // A signal that ends the process ends it at once, during the wait too.
    bool stop = false;
    if (start_query_answered() && send(kAttributesQuery)) {
        await_attributes(false, kExitAnswerMilliseconds, signalFd, &stop);
    }
    restore_termios(true);
    release_terminal_signals(signalFd);
    signalFd = -1;
    if (stop) raise(SIGTSTP);  // as the stop would have done: the terminal is the shell's again
}

// A start that cannot take the keyboard ends as cleanly as a run: the
// process signals are blocked by now, so without the signal watcher and the
// key input nothing would end the editor but SIGKILL.
[[noreturn]] void keyboard_start_failed(const char* what, int error) {
    give_keyboard_back();
    std::fprintf(stderr, "qvn_edit could not %s: %s.\n", what, std::strerror(error));
    std::exit(1);
}

}  // namespace

void host_start_keyboard() {
    if (keyboard_started()) return;
    signalFd = install_terminal_signals();
    if (signalFd < 0) keyboard_start_failed("take the signals", errno);
    // The editor has required a terminal, but a test starts the keyboard
    // directly on a pipe: no raw mode and no keyboard modes then.
    bool inputIsTerminal = open_terminal_session(STDIN_FILENO, STDOUT_FILENO);
    keptCount = 0;
    // Whether the terminal speaks the kitty protocol at all; whether its
    // keys come with releases, only the answers after the push tell, and
    // the input goes by them. Until one says so, keys are taken as taps.
    // Asked on the alternate screen: a terminal that takes `CSI ? u` for
    // something else (st restores the cursor) does it there, not to the
    // shell's screen. The keyboard is taken first. A Linux virtual console
    // gives the keyboard's own press and release (the raw keyboard of the
    // mode table); it speaks no keyboard protocol, so it is not asked, and
    // no answer comes between the scan codes.
    enter_terminal_modes(kModeRawKeyboard | kModeAlternateScreen | kModeCursorHidden);
    if (inputIsTerminal && !input_is_linux_console() && send(kQueries)) {
        Answers answers = await_attributes(true, kAnswerMilliseconds);
        note_start_answers(answers.kitty, answers.kitty || answers.attributes);
    }
    enter_terminal_modes();
    if (!start_key_input(KeyInputOptions{.input = terminal_input_fd(),
                                         .eventTypesConfirmed = false,
                                         .kept = kept,
                                         .keptCount = keptCount,
                                         .endProcessAtEnd = true,
                                         .rawKeyboard = &raw_keyboard_taken()})) {
        keyboard_start_failed("start reading the keyboard", errno);
    }
    if (int error = start_signal_watcher(signalFd)) {
        stop_key_input();
        keyboard_start_failed("take the signals", error);
    }
    note_keyboard_started(true);
}

void host_stop_keyboard() {
    if (!note_keyboard_started(false)) return;
    stop_signal_watcher();
    stop_key_input();
    give_keyboard_back();
}

// ---- The end of the process.

void host_exit(int status) {
    host_stop_keyboard();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace qvn
