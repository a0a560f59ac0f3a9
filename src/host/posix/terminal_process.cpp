// The terminal and the process, in the order a run meets them: the start of
// the process, the check for a terminal, the session (its modes through one
// table, undone in reverse), the signals, stop and continue, the signal
// watcher, the keyboard's start and stop, and the end of the process.
#include "host/posix/terminal_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/key_state.h"
#include "host/posix/terminal_input.h"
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

// ---- The session: writing to the terminal, and setting up and undoing the
// modes the editor changes, in a way a signal handler may use.

TerminalSession terminal;

bool write_terminal(const char* bytes, int count) {
    while (count > 0) {
        ssize_t n = write(terminal.output, bytes, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

namespace {

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

// A mode the editor sets: its bit, the flag that says the terminal has it
// now, the condition under which it is set (null: always), and the bytes
// that set it and undo it, or for a mode that is no bytes, the calls
// (async-signal-safe) that do; a call that fails leaves the mode unset.
struct Mode {
    uint32_t bit;
    std::atomic<bool>* set;
    const std::atomic<bool>* when;
    const char* enter;
    const char* undo;
    bool (*enterCall)() = nullptr;
    void (*undoCall)() = nullptr;
};

// A Linux virtual console's keyboard in K_RAW: every byte read is then the
// keyboard's own scan code, a make code on a press, a break code on a
// release, the prefixes as they come; no key reaches the console itself
// (Alt+Fn switches nothing). Input read before is in the form of before,
// typed before the editor took the keyboard: dropped, as on the PC.
bool take_raw_keyboard() {
    if (ioctl(terminal.input, KDSKBMODE, K_RAW) != 0) return false;
    tcflush(terminal.input, TCIFLUSH);
    return true;
}

void give_raw_keyboard_back() { ioctl(terminal.input, KDSKBMODE, terminal.savedKeyboardMode); }

// In the order of setting up; undone in the reverse order. The keyboard is
// taken first and given back last, after the cursor is shown again, as the
// design's keyboard handler is installed and restored; a signal or a stop
// gives it back first, with termios, as neither needs output. The kitty flags
// are pushed on the alternate screen (the terminal keeps a flag stack for
// each screen), so they are popped before it is left. The flags
// (disambiguate, event types, alternate keys, all keys as escape codes) are
// queried before and after the push: keys the terminal sends before an
// answer are in the form the one before says, and the key input goes by
// the answers. Being one row, the confirmation is sent again with the push
// after a stop. Bracketed paste marks a paste, which the key decoder then
// drops: pasted text is no key.
const Mode kModes[] = {
    {kModeRawKeyboard, &terminal.rawKeyboard, &terminal.console, "", "", take_raw_keyboard, give_raw_keyboard_back},
    {kModeAlternateScreen, &terminal.alternateScreen, nullptr, "\x1b[?1049h", "\x1b[0m\x1b(B\x1b[?1049l"},
    {kModeCursorHidden, &terminal.cursorHidden, nullptr, "\x1b[?25l", "\x1b[?25h"},
    {kModeKittyFlags, &terminal.kittyPushed, &terminal.kittyKeyboard, "\x1b[?u\x1b[>15u\x1b[?u", "\x1b[<u"},
    {kModeWin32Input, &terminal.win32Mode, &terminal.keyboardModes, "\x1b[?9001h", "\x1b[?9001l"},
    {kModeFocusEvents, &terminal.focusEvents, &terminal.keyboardModes, "\x1b[?1004h", "\x1b[?1004l"},
    {kModeBracketedPaste, &terminal.bracketedPaste, &terminal.keyboardModes, "\x1b[?2004h", "\x1b[?2004l"},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

struct Bytes {
    char bytes[96];
    int length = 0;
    void add(const char* sequence) {
        int n = static_cast<int>(std::strlen(sequence));
        std::memcpy(bytes + length, sequence, static_cast<size_t>(n));
        length += n;
    }
};

// Writes without waiting for a terminal that has stopped reading: the
// terminal's file description is shared with the shell, which must get it
// back as it was, so it is non-blocking only for these few bytes.
bool write_terminal_without_waiting(const char* bytes, int count) {
    int flags = fcntl(terminal.output, F_GETFL);
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags | O_NONBLOCK);
    bool written = write_terminal(bytes, count);
    if (flags != -1) fcntl(terminal.output, F_SETFL, flags);
    return written;
}

bool write_modes(const Bytes& out, bool withoutWaiting) {
    if (out.length == 0) return true;
    return withoutWaiting ? write_terminal_without_waiting(out.bytes, out.length) : write_terminal(out.bytes, out.length);
}

}  // namespace

uint32_t undo_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    uint32_t undone = 0;
    for (int m = kModeCount - 1; m >= 0; --m) {
        const Mode& mode = kModes[m];
        if ((modes & mode.bit) == 0 || !mode.set->exchange(false)) continue;
        if (mode.undoCall != nullptr) {
            // After the bytes of the modes set later.
            write_modes(out, withoutWaiting);
            out.length = 0;
            mode.undoCall();
        }
        out.add(mode.undo);
        undone |= mode.bit;
    }
    write_modes(out, withoutWaiting);
    return undone;
}

bool enter_terminal_modes(uint32_t modes, bool withoutWaiting) {
    Bytes out;
    for (const Mode& mode : kModes) {
        if ((modes & mode.bit) == 0) continue;
        if (mode.when != nullptr && !mode.when->load()) continue;
        if (mode.set->exchange(true)) continue;
        if (mode.enterCall != nullptr && !mode.enterCall()) {
            mode.set->store(false);
            continue;
        }
        out.add(mode.enter);
    }
    return write_modes(out, withoutWaiting);
}

void lock_terminal_output() { pthread_mutex_lock(&outputLock); }

void unlock_terminal_output() { pthread_mutex_unlock(&outputLock); }

bool lock_terminal_output_within(int milliseconds) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    return pthread_mutex_timedlock(&outputLock, &until) == 0;
}

namespace {

// Puts the saved termios back, if it was changed; input not yet read is
// discarded, so nothing typed is left for the shell. `drainOutput` waits
// for the output to reach the terminal first (not from a signal handler).
// Async-signal-safe. Returns whether it was changed.
bool restore_termios(bool drainOutput) {
    if (!terminal.rawMode.exchange(false)) return false;
    if (drainOutput) {
        tcsetattr(terminal.input, TCSAFLUSH, &terminal.saved);
    } else {
        tcflush(terminal.input, TCIFLUSH);
        tcsetattr(terminal.input, TCSANOW, &terminal.saved);
    }
    return true;
}

// Puts the editor's raw mode (`raw`) on the terminal and notes it for
// restore_termios. False when the terminal refuses it.
bool enter_raw_termios() {
    terminal.rawMode.store(true);
    return tcsetattr(terminal.input, TCSANOW, &terminal.raw) == 0;
}

}  // namespace

// ---- Wake pipes.

bool open_wake_pipe(WakePipe& pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return true;
}

void close_wake_pipe(WakePipe& pipe) {
    if (pipe.read >= 0) close(pipe.read);
    if (pipe.write >= 0) close(pipe.write);
    pipe.read = pipe.write = -1;
}

void wake(const WakePipe& pipe) {
    char byte = 'w';
    ssize_t ignored = write(pipe.write, &byte, 1);
    (void)ignored;
}

void drain_wake_pipe(const WakePipe& pipe) {
    char bytes[64];
    while (read(pipe.read, bytes, sizeof bytes) > 0) {
    }
}

// ---- The open save's descriptor, kept where a signal handler can reach it.

std::atomic<int> openSaveFd{-1};

void close_open_save_from_signal() {
    int fd = openSaveFd.exchange(-1);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void flush_open_save_from_signal() {
    int fd = openSaveFd.exchange(-1);
    if (fd >= 0) fsync(fd);
}

// ---- Signals. Every one whose default action ends the process ends it as
// that signal, after the terminal is put back as it was and the open save
// flushed and closed. While the editor has the terminal, the signals sent to
// the process (those, and the resize, stop and continue signals) are blocked
// in every thread and taken from a signalfd by the signal watcher, as
// ordinary code: it waits for a screen being written to be finished before
// it restores the terminal. The crash signals (faults, abort) are handled
// where they happen. SIGPIPE and SIGXFSZ are ignored: a write to a closed
// output or past the file-size limit fails instead.

namespace {

// Sent to the process from outside and taken by the signal watcher: those whose default action ends the process (also every
// real-time signal, from SIGRTMIN to SIGRTMAX), and the resize, stop and
// continue signals.
constexpr int kProcessEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGINT,  SIGUSR1, SIGUSR2,  SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT, SIGXCPU};
constexpr int kProcessOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Those that end the process and are raised by the thread that caused them
// (a fault, abort): handled where they happen.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// How long an ending signal, a stop or a continue waits for a screen being
// written. A main thread stuck writing to a terminal that has stopped
// reading holds the terminal longer: an ending signal then ends the process
// anyway, and a stop or a continue changes only the termios (nothing else
// reaches the terminal anyway), as no write may be made non-blocking under
// that writer.
constexpr int kOutputWaitMilliseconds = 200;

std::atomic<bool> resized{false};
sigset_t maskBefore;

void on_ending_signal(int signal) { end_by_signal(signal); }

// A stack overflow leaves no room on the thread's own stack for the crash
// handler, which must still put the terminal back: every thread of the
// editor handles the crash signals on an alternate stack (SA_ONSTACK) of
// its own, from this fixed set. The main thread keeps the first for the
// whole run; the others are taken by the threads the keyboard starts and
// given back as they end.
constexpr int kAlternateStacks = 4;
constexpr size_t kAlternateStackSize = 64 * 1024;
alignas(64) unsigned char alternateStacks[kAlternateStacks][kAlternateStackSize];
std::atomic<bool> alternateStackTaken[kAlternateStacks];

// Has the calling thread handle signals on stack `slot`; false when that
// stack is not free.
bool take_alternate_stack(int slot) {
    if (alternateStackTaken[slot].exchange(true)) return false;
    stack_t stack{};
    stack.ss_sp = alternateStacks[slot];
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) == 0) return true;
    alternateStackTaken[slot].store(false);
    return false;
}

// The calling thread has an alternate stack already.
bool has_alternate_stack() {
    stack_t now{};
    return sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0;
}

// The signals sent from outside that end the process, and `more`.
template <int N>
sigset_t process_ending_signals_and(const int (&more)[N]) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kProcessEndingSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    for (int signal : more) sigaddset(&set, signal);
    return set;
}

// Installs the handlers, blocks the process signals in the calling thread
// (threads started later inherit that) and returns the signalfd that
// reports them, or -1.
int install_terminal_signals() {
    if (!has_alternate_stack()) take_alternate_stack(0);
    struct sigaction action {};
    action.sa_mask = process_ending_signals_and(kCrashSignals);  // every signal that ends the process
    // A second crash while the first is handled ends the process at once.
    // The handler runs on the thread's alternate stack, where it has one.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    action.sa_handler = on_ending_signal;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&action.sa_mask, signal) == 1) sigaction(signal, &action, nullptr);
    }
    // A write to a closed output then fails, and the editor ends as on a
    // hang-up, with the terminal put back. A write past the file-size limit
    // fails with EFBIG instead of ending the process between two parts of
    // a value: the write's own failure path puts the bytes back.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t set = process_ending_signals_and(kProcessOtherSignals);
    pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Closes the signalfd and unblocks the process signals again.
void release_terminal_signals(int signalFd) {
    if (signalFd >= 0) close(signalFd);
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
}

// Reads one signal from the signalfd: its number, or 0 when none is there.
int take_signal(int signalFd) {
    signalfd_siginfo info;
    if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

// `inOtherThread`: called by a thread other than the main one, which may be
// reading or writing the save right now; the save is then flushed, and the
// process's end, right after, closes it.
[[noreturn]] void end_process(int signal, bool inOtherThread) {
    // The console's keyboard and termios first: they need no output, so a
    // terminal that has stopped reading still gets its line discipline
    // back; the escape sequences after it are dropped where the terminal
    // cannot take them. The keyboard before the flush of the input, which
    // then takes its last scan codes away.
    undo_terminal_modes(kModeRawKeyboard, true);
    restore_termios(false);
    undo_terminal_modes(kAllModes, true);
    if (inOtherThread) {
        flush_open_save_from_signal();
    } else {
        close_open_save_from_signal();
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

void end_by_signal(int signal) { end_process(signal, false); }

void take_thread_signal_stack() {
    if (has_alternate_stack()) return;
    for (int slot = 1; slot < kAlternateStacks; ++slot) {
        if (take_alternate_stack(slot)) return;
    }
}

void give_back_thread_signal_stack() {
    stack_t now{};
    if (sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_DISABLE) != 0) return;
    for (int slot = 1; slot < kAlternateStacks; ++slot) {
        if (now.ss_sp != alternateStacks[slot]) continue;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0) alternateStackTaken[slot].store(false);
    }
}

int start_thread(pthread_t* thread, void* (*body)(void*)) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    pthread_attr_setstacksize(&attributes, kThreadStackSize);
    error = pthread_create(thread, &attributes, body, nullptr);
    pthread_attr_destroy(&attributes);
    return error;
}

void end_by_signal_after_output(int signal) {
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    (void)locked;  // a writer stuck on a dead terminal must not keep the process alive
    end_process(signal, true);
}

void note_resize() { resized.store(true); }

bool take_resize() { return resized.exchange(false); }

bool resize_noted() { return resized.load(); }

// ---- Stop and continue. SIGTSTP sent from outside (Ctrl+Z sends nothing: the
// raw terminal makes it a plain byte) puts the terminal back as at the end
// of the run and stops the process, as the signal's default action would.
// SIGCONT, after that stop or after SIGSTOP (which cannot be caught): what
// the terminal still has of the editor is undone, then raw mode and every
// mode the editor had are set again, every held key is released (their
// releases went elsewhere) and the whole screen is drawn again. Both run in
// the signal watcher and hold the output lock meanwhile, so no screen is
// drawn on the terminal while it is not the editor's.

namespace {

// What the terminal had of the editor when it was given back: set again on
// continue. Only the signal watcher uses them.
uint32_t modesGivenBack;
bool rawGivenBack;

bool continue_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGCONT) == 1;
}

// Stops the process as SIGTSTP's default action does. It returns once the
// process is continued, or at once where the system does not stop it (a
// process group that no shell controls, or SIGTSTP ignored from the start).
void stop_process() {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &own, nullptr);
}

// Raw mode always (it needs no output); the modes with the output lock
// (`locked`) only, as no byte may go between those of a screen being written.
void take_terminal_again(bool locked) {
    // Before the flags are pushed and queried again: the input then takes
    // the form of the keys from the answer, not from before the stop.
    reset_key_input_form();
    if (rawGivenBack || terminal.rawMode.load()) enter_raw_termios();
    rawGivenBack = false;
    // The console's keyboard needs no output either; after SIGSTOP it is
    // set again too (a shell may have changed it meanwhile).
    uint32_t keyboard = (modesGivenBack | undo_terminal_modes(kModeRawKeyboard, true)) & kModeRawKeyboard;
    enter_terminal_modes(keyboard, true);
    modesGivenBack &= ~kModeRawKeyboard;
    if (locked) {
        // After SIGSTOP the modes are still noted as set, though a shell may
        // have changed the terminal meanwhile: undone first, so that each is
        // set exactly once again (a second kitty push would outlive the run).
        uint32_t modes = modesGivenBack | undo_terminal_modes(kAllModes, true);
        enter_terminal_modes(modes, true);
        modesGivenBack = 0;
    }
    note_resize();       // the next present draws everything
    wake_key_input();    // and the main loop presents at once
}

void stop_for_signal() {
    reset_key_input_form();  // keys typed while stopped come in legacy form
    // Termios first, whether or not the output can be had: a shell needs
    // its line discipline back to run a typed line, `fg` among them, even
    // where the terminal has stopped reading the editor's screen. So does
    // the console's keyboard, given back before the input is flushed.
    modesGivenBack |= undo_terminal_modes(kModeRawKeyboard, true);
    rawGivenBack = restore_termios(false) || rawGivenBack;
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    if (locked) modesGivenBack |= undo_terminal_modes(kAllModes, true);
    if (!continue_pending()) stop_process();
    // Continued: the SIGCONT waits for the watcher, which takes the terminal
    // again. Not stopped at all: taken again now.
    if (!continue_pending()) take_terminal_again(locked);
    if (locked) unlock_terminal_output();
}

void continue_after_stop() {
    bool locked = lock_terminal_output_within(kOutputWaitMilliseconds);
    take_terminal_again(locked);
    if (locked) unlock_terminal_output();
}

}  // namespace

// ---- The signal watcher: a thread that takes the process signals from the
// signalfd, as ordinary code. A resize wakes the main loop to redraw, a stop
// or a continue gives the terminal back or takes it again, any other ends
// the process. It is a thread of its own so that a signal is taken even
// while the main thread is stuck writing to a terminal that has stopped
// reading.

namespace {

struct SignalWatcher {
    int signals = -1;  // the signalfd
    WakePipe wake;     // ends the watcher's poll when the keyboard stops
    pthread_t thread = {};
    bool running = false;
    std::atomic<bool> stopping{false};
};

SignalWatcher watcher;

void take_signals() {
    while (int signal = take_signal(watcher.signals)) {
        switch (signal) {
            case SIGWINCH:
                note_resize();
                wake_key_input();  // the main loop shows the screen again, in full
                break;
            case SIGTSTP:
                stop_for_signal();
                break;
            case SIGCONT:
                continue_after_stop();
                break;
            default:
                end_by_signal_after_output(signal);
        }
    }
}

void* run_signal_watcher(void*) {
    take_thread_signal_stack();
    while (!watcher.stopping.load()) {
        pollfd fds[2] = {{watcher.wake.read, POLLIN, 0}, {watcher.signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (watcher.stopping.load()) break;
        if (fds[1].revents != 0) take_signals();
    }
    give_back_thread_signal_stack();
    return nullptr;
}

// 0, or the error that kept the watcher from starting.
int start_signal_watcher(int signals) {
    watcher.signals = signals;
    watcher.stopping.store(false);
    if (!open_wake_pipe(watcher.wake)) return errno;
    int error = start_thread(&watcher.thread, run_signal_watcher);
    watcher.running = error == 0;
    if (!watcher.running) close_wake_pipe(watcher.wake);
    return error;
}

void stop_signal_watcher() {
    if (!watcher.running) return;
    watcher.stopping.store(true);
    wake(watcher.wake);
    pthread_join(watcher.thread, nullptr);
    watcher.running = false;
    close_wake_pipe(watcher.wake);
}

}  // namespace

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
Answers await_attributes(bool keep, int milliseconds) {
    KeyDecoder decoder = make_key_decoder(false);
    bool kitty = false;
    bool answered = false;
    int64_t deadline = now_milliseconds() + milliseconds;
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
    return Answers{kitty, answered};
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

// Everything the start set up, put back in the reverse order.
void give_keyboard_back() {
    undo_terminal_modes();
    // Key events the terminal sent before it popped the kitty flags or left
    // win32-input-mode (here, or before a closing message), and a late
    // answer, would reach the shell as text: read them away, up to the
    // answer to a query sent after the modes were undone. Only a terminal
    // that answered at the start is asked.
    if (terminal.answered.load() && send(kAttributesQuery)) await_attributes(false, kExitAnswerMilliseconds);
    restore_termios(true);
    release_terminal_signals(signalFd);
    signalFd = -1;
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
    if (terminal.started.load()) return;
    terminal.input = STDIN_FILENO;
    terminal.output = STDOUT_FILENO;
    signalFd = install_terminal_signals();
    if (signalFd < 0) keyboard_start_failed("take the signals", errno);
    // The editor has required a terminal, but a test starts the keyboard
    // directly on a pipe: no raw mode and no keyboard modes then.
    terminal.keyboardModes.store(tcgetattr(terminal.input, &terminal.saved) == 0);
    if (terminal.keyboardModes.load()) {
        terminal.raw = terminal.saved;
        make_raw(terminal.raw);
        enter_raw_termios();
    }
    // A Linux virtual console gives the keyboard's own press and release
    // (the raw keyboard of the mode table); it speaks no keyboard protocol,
    // so it is not asked, and no answer comes between the scan codes.
    int keyboardMode = 0;
    terminal.console.store(terminal.keyboardModes.load() && ioctl(terminal.input, KDGKBMODE, &keyboardMode) == 0);
    terminal.savedKeyboardMode = keyboardMode;
    keptCount = 0;
    // Whether the terminal speaks the kitty protocol at all; whether its
    // keys come with releases, only the answers after the push tell, and
    // the input goes by them. Until one says so, keys are taken as taps.
    // Asked on the alternate screen: a terminal that takes `CSI ? u` for
    // something else (st restores the cursor) does it there, not to the
    // shell's screen. The keyboard is taken first.
    enter_terminal_modes(kModeRawKeyboard | kModeAlternateScreen | kModeCursorHidden);
    if (terminal.keyboardModes.load() && !terminal.console.load() && send(kQueries)) {
        Answers answers = await_attributes(true, kAnswerMilliseconds);
        terminal.kittyKeyboard.store(answers.kitty);
        terminal.answered.store(answers.kitty || answers.attributes);
    }
    enter_terminal_modes();
    if (!start_key_input(KeyInputOptions{terminal.input, false, kept, keptCount, true, &terminal.rawKeyboard})) {
        keyboard_start_failed("start reading the keyboard", errno);
    }
    if (int error = start_signal_watcher(signalFd)) {
        stop_key_input();
        keyboard_start_failed("take the signals", error);
    }
    terminal.started.store(true);
}

void host_stop_keyboard() {
    if (!terminal.started.exchange(false)) return;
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
