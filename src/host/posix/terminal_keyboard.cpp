// The terminal for the editor: raw mode, the keyboard-protocol query, the
// terminal's modes (alternate screen first, then the keyboard modes on it),
// the reader thread; and at the end everything put back as it was.
#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "host/posix/key_decoder.h"
#include "host/posix/key_reader.h"
#include "host/posix/terminal_session.h"
#include "host/posix/terminal_signals.h"
#include "host/terminal.h"

namespace qvn {

namespace {

// How long a terminal has to answer the queries before it counts as legacy.
constexpr int kAnswerMilliseconds = 200;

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

// Reads what the terminal sends until its device-attributes answer comes or
// the time is up. Every byte read is kept for the reader when `keep` is set,
// also those after the answer in the same read: key bytes typed meanwhile
// must not be lost, and the reader decodes them, answers included, in the
// order they came. Once the kept bytes fill their buffer, reading stops and
// what follows stays with the terminal for the reader, answers included.
// Returns whether a kitty-flags answer came before the device attributes.
bool await_attributes(bool keep) {
    KeyDecoder decoder = make_key_decoder(false);
    bool kitty = false;
    bool answered = false;
    int64_t deadline = now_milliseconds() + kAnswerMilliseconds;
    while (!answered) {
        int64_t remaining = deadline - now_milliseconds();
        if (remaining <= 0) break;
        int room = keep ? kKeptInputSize - keptCount : 256;
        if (room <= 0) break;
        pollfd p{terminal.input, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        uint8_t bytes[256];
        ssize_t n = read(terminal.input, bytes, room < 256 ? static_cast<size_t>(room) : sizeof bytes);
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
    return kitty;
}

void make_raw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace

void host_start_keyboard() {
    if (terminal.started.load()) return;
    terminal.input = STDIN_FILENO;
    terminal.output = STDOUT_FILENO;
    signalFd = install_terminal_signals();
    bool inputIsTerminal = isatty(terminal.input) && tcgetattr(terminal.input, &terminal.saved) == 0;
    if (inputIsTerminal) {
        terminal.raw = terminal.saved;
        make_raw(terminal.raw);
        enter_raw_termios();
    }
    keptCount = 0;
    terminal.keyboardModes.store(inputIsTerminal && isatty(terminal.output));
    // Whether the terminal speaks the kitty protocol at all; whether its
    // keys come with releases, only the answers after the push tell, and
    // the reader goes by them. Until one says so, keys are taken as taps.
    if (terminal.keyboardModes.load() && send(kQueries)) terminal.kittyKeyboard.store(await_attributes(true));
    enter_terminal_modes();
    terminal.started.store(true);
    start_key_reader(KeyReaderOptions{terminal.input, false, kept, keptCount, true, signalFd});
}

void host_stop_keyboard() {
    if (!terminal.started.exchange(false)) return;
    stop_key_reader();
    undo_terminal_modes();
    // Key events the terminal sent before it popped the kitty flags (here,
    // or before a closing message) would reach the shell as text: read them
    // away, up to the answer to a query sent after the pop.
    if (terminal.kittyKeyboard.load() && send(kAttributesQuery)) await_attributes(false);
    restore_termios(true);
    release_terminal_signals(signalFd);
    signalFd = -1;
}

}  // namespace qvn
