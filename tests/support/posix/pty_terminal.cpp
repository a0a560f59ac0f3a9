// End-to-end harness: a program in a pseudo-terminal, with libvterm as the
// terminal. See pty_terminal.h.
#include "support/posix/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/posix/process_info.h"

namespace qvn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program on the slave side of a pseudo-terminal and plays the terminal on the master side:
// output feeds VtermTerminal, its answers go back as input, and keys are encoded by the keyboard
// flags in force when they are sent. start() or start_child() opens the terminal, forks and notes
// the pids. No thread reads in the background, so the screen moves on only while a call here pumps
// the master. reap() notes the end once, in exited_, which later signals, releases and waits go
// by. The slave stays open on our side, so termios and unread input can still be examined after
// the program has ended.
Clock::time_point deadline_after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Past the deadline this is 0, not negative, because poll takes a negative time as no limit.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A terminal's lone ESC is taken as Escape only after this long; a legacy
// tap of Escape waits at most kEscapeAnswerMs for the program to answer it.
constexpr int kLoneEscapeMs = 50;
constexpr int kEscapeAnswerMs = 1000;

// How the kitty protocol's flags change what a key sends.
enum class Family {
    Functional,  // cursor keys and the like: always escape codes
    Escaped,     // Escape and the keypad: `CSI code u` from "disambiguate" on
    Text,        // keys that type text (and Enter): escape codes only with "report all keys"
};

struct KeyCodes {
    Key key;
    const char* legacy;  // bytes of a press in a legacy terminal
    int kittyCode;       // the number of the kitty event
    char kittyFinal;     // 'u', '~' or the letter of a cursor key
    Family family;
};

// The legacy bytes of two keys can be the same: Minus and KeypadMinus both send "-", and only the
// kitty numbers 45 and 57412 tell them apart. A Key without a row here makes codes_of abort.
constexpr KeyCodes kKeys[] = {
    {Key::Up, "\x1b[A", 1, 'A', Family::Functional},
    {Key::Down, "\x1b[B", 1, 'B', Family::Functional},
    {Key::PageUp, "\x1b[5~", 5, '~', Family::Functional},
    {Key::PageDown, "\x1b[6~", 6, '~', Family::Functional},
    {Key::Home, "\x1b[H", 1, 'H', Family::Functional},
    {Key::End, "\x1b[F", 1, 'F', Family::Functional},
    {Key::Left, "\x1b[D", 1, 'D', Family::Functional},
    {Key::Right, "\x1b[C", 1, 'C', Family::Functional},
    {Key::Minus, "-", 45, 'u', Family::Text},
    {Key::Equals, "=", 61, 'u', Family::Text},
    {Key::KeypadMinus, "-", 57412, 'u', Family::Escaped},
    {Key::KeypadPlus, "+", 57413, 'u', Family::Escaped},
    {Key::LeftBracket, "[", 91, 'u', Family::Text},
    {Key::RightBracket, "]", 93, 'u', Family::Text},
    {Key::Enter, "\r", 13, 'u', Family::Text},
    {Key::KeypadEnter, "\n", 57414, 'u', Family::Escaped},
    {Key::Escape, "\x1b", 27, 'u', Family::Escaped},
};

const KeyCodes& codes_of(Key key) {
    for (const KeyCodes& k : kKeys) {
        if (k.key == key) return k;
    }
    std::abort();
}

}  // namespace

const char* input_form_name(InputForm form) { return form == InputForm::Kitty ? "Kitty" : "Legacy"; }

namespace {

std::string kitty_event_of_type(Key key, int type) {
    const KeyCodes& k = codes_of(key);
    char buffer[32];
    // The 1 after the semicolon means no modifier is held; the number after the colon is 1 for a
    // press, 2 for a repeat, 3 for a release. Releasing Up gives ESC "[1;1:3A", pressing Minus ESC
    // "[45;1:1u".
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;1:%d%c", k.kittyCode, type, k.kittyFinal);
    return buffer;
}

}  // namespace

std::string kitty_key_event(Key key, bool release) { return kitty_event_of_type(key, release ? 3 : 1); }

std::string kitty_key_repeat(Key key) { return kitty_event_of_type(key, 2); }

std::string legacy_key_press(Key key) { return codes_of(key).legacy; }

namespace {

bool sends_escape_codes(const KeyCodes& k, int flags) {
    switch (k.family) {
        case Family::Functional: return true;
        case Family::Escaped: return (flags & (kKittyDisambiguate | kKittyAllKeys)) != 0;
        case Family::Text: return (flags & kKittyAllKeys) != 0;
    }
    return false;
}

bool sends_events(const KeyCodes& k, int flags) {
    // Event types alone are not enough: Enter still sends a plain "\r", and no release, until
    // "report all keys" is on too.
    return (flags & kKittyEventTypes) != 0 && sends_escape_codes(k, flags);
}

}  // namespace

// The flags decide between three forms. KeypadMinus sends "-" with no flags, ESC "[57412u" with
// "disambiguate" alone, and ESC "[57412;1:1u" once event types are added. A release is empty
// except in the last form.
std::string kitty_terminal_key(Key key, bool release, int flags) {
    const KeyCodes& k = codes_of(key);
    if (sends_events(k, flags)) return kitty_key_event(key, release);
    if (release) return "";
    // Cursor keys without event types keep their legacy form.
    if (!sends_escape_codes(k, flags) || k.family == Family::Functional) return k.legacy;
    return "\x1b[" + std::to_string(k.kittyCode) + "u";
}

TerminalOptions TerminalOptions::for_form(InputForm form) {
    TerminalOptions options;
    options.form = form;
    options.kittyKeyboard = form == InputForm::Kitty;
    return options;
}

// The base is initialised first and reads `options` before they are moved into options_.
PtyTerminal::PtyTerminal(TerminalOptions options) : VtermTerminal(options), options_(std::move(options)) {}

PtyTerminal::~PtyTerminal() {
    // For a job, the kill goes to the program and the wait is for the shell, which ends after it.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    for (int fd : {master_, slave_, inputReadEnd_, inputPipe_, outputPipe_}) {
        if (fd >= 0) ::close(fd);
    }
}

bool PtyTerminal::open_terminal() {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows());
    size.ws_col = static_cast<unsigned short>(columns());
    // The size is given at opening, so the program finds it in place from its first look.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Taken before a program can touch the terminal; termios_restored() compares with this, and
    // act_as_shell() sets it again.
    if (::tcgetattr(slave_, &initialTermios_) != 0) {
        std::perror("tcgetattr");
        return false;
    }
    if (options_.inputFromPipe) {
        int input[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            return false;
        }
        inputReadEnd_ = input[0];
        inputPipe_ = input[1];
    }
    return true;
}

// In a forked child: a session of its own with the terminal as its
// controlling terminal and as its standard input, output and error (input
// and output from the pipes where given).
void PtyTerminal::take_terminal_in_child(int outputPipe) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(inputReadEnd_ >= 0 ? inputReadEnd_ : slave_, 0);
    ::dup2(outputPipe >= 0 ? outputPipe : slave_, 1);
    ::dup2(slave_, 2);
    // If the program kept the write end of its own input pipe, closing ours would not give it an
    // end of input. Numbers up to 2 are left, as they are the streams just set up.
    for (int fd : {master_, slave_, inputReadEnd_, inputPipe_, outputPipe_, outputPipe}) {
        if (fd > 2) ::close(fd);
    }
}

void PtyTerminal::started(pid_t pid) {
    pid_ = pid;
    waitPid_ = pid;
    if (inputReadEnd_ >= 0) ::close(inputReadEnd_);
    // Closed on our side now; -1 keeps the destructor from closing the same number again, which
    // may by then belong to another file.
    inputReadEnd_ = -1;
}

bool PtyTerminal::start_child(const std::function<void()>& body) {
    if (!open_terminal()) return false;
    // Text still in stdio buffers would be copied by fork and could be written a second time by
    // the child.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        take_terminal_in_child(-1);
        // All zero: a body that crashes leaves no core file.
        struct rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The terminal takes UTF-8, whatever the locale the tests run in.
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_CTYPE");
        // A body that returns counts as status 0. The _exit after it skips the exit handlers
        // copied from the test process.
        body();
        ::_exit(0);
    }
    started(pid);
    return true;
}

bool PtyTerminal::start(const std::string& workingFolder) {
    if (!open_terminal()) return false;

    // Everything the child needs is made before fork: no allocation after it.
    std::string program = options_.program.empty() ? QVN_EDIT_BINARY : options_.program;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<std::string> envStrings{
        "TERM=" + options_.term,
        std::string("PATH=") + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
        "HOME=" + workingFolder,
    };
    // The sanitizers' settings pass through, so a sanitized editor reports
    // where the sanitized test run collects reports.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
    }
    envStrings.insert(envStrings.end(), options_.extraEnvironment.begin(), options_.extraEnvironment.end());
    // These point into argStrings and envStrings, which must not change from here to the exec.
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int outputPipe[2] = {-1, -1};
    if (options_.outputToPipe) {
        if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            return false;
        }
        outputPipe_ = outputPipe[0];
        ::fcntl(outputPipe_, F_SETFL, ::fcntl(outputPipe_, F_GETFL) | O_NONBLOCK);
    }
    int report[2] = {-1, -1};  // the shell reports the program's pid here
    if (options_.asJob && ::pipe2(report, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return false;
    }
    const std::vector<int>& closed = options_.closedDescriptors;
    bool asJob = options_.asJob;

    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        take_terminal_in_child(outputPipe[1]);
        // 126 (folder not entered) and 127 (program not run) reach wait_exit() as if they were the
        // program's own status.
        if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
        if (asJob) {
            // The first child plays the shell and stays leader of the session; the second goes on
            // past these blocks to become the program.
            pid_t job = ::fork();
            // tcsetpgrp from a background group raises SIGTTOU, which would stop the process, so
            // the signal is ignored for that one call.
            if (job == 0) {
                // A process group of its own, in the terminal's foreground.
                ::setpgid(0, 0);
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(0, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
            }
            // setpgid is called on both sides, as either process may run first.
            if (job > 0) {
                ::setpgid(job, job);
                ssize_t reported = ::write(report[1], &job, sizeof job);
                (void)reported;
                // The shell keeps no copy of the streams, so a pipe on them ends with the program
                // and not with the shell.
                for (int fd = 0; fd <= 2; ++fd) ::close(fd);
                int status = 0;
                while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                if (WIFSIGNALED(status)) {
                    // Ends as the program did, without a core of its own.
                    struct rlimit noCore {};
                    ::setrlimit(RLIMIT_CORE, &noCore);
                    // An inherited setting could ignore or block this signal, so both are undone
                    // before the shell sends it to itself. reap() then sees the same signal that
                    // ended the program.
                    int signal = WTERMSIG(status);
                    ::signal(signal, SIG_DFL);
                    sigset_t own;
                    sigemptyset(&own);
                    sigaddset(&own, signal);
                    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
                    ::kill(::getpid(), signal);
                }
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
            }
        }
        // Done last, because the steps above still use descriptors 0 to 2, which may be among
        // those the program is to start without.
        for (int fd : closed) ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    started(pid);
    // With our copy of the write end open, read_output_pipe() would not see the end of the output.
    if (outputPipe[1] >= 0) ::close(outputPipe[1]);
    if (asJob) {
        ::close(report[1]);
        pid_t job = -1;
        struct pollfd p {
            report[0], POLLIN, 0
        };
        // Our write end is closed by now, so a shell that ends without reporting shows as an end
        // of file at once instead of using up the 5 seconds.
        bool reported = ::poll(&p, 1, 5000) > 0 && ::read(report[0], &job, sizeof job) == sizeof job;
        ::close(report[0]);
        if (!reported) {
            std::fprintf(stderr, "the shell did not start the program\n");
            return false;
        }
        // From here pid_ is the program, for signals and /proc, while waitPid_ stays the shell,
        // the one of the two that is our own child and can be waited for.
        pid_ = job;
    }
    return true;
}

// Goes on until all bytes are written. pump() sends the terminal's answers through here as well,
// so an answer can land between two parts of a long text.
void PtyTerminal::send(std::string_view bytes) {
    for (;;) {
        int fd = inputPipe_ >= 0 ? inputPipe_ : master_;
        if (bytes.empty() || fd < 0) return;
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(5);  // the program may be waiting for us to read
        } else {
            return;
        }
    }
}

// Unlike send(), this reads no output and does not wait, so it can fill the input queue of a
// program that has stopped reading; the result says how many bytes fitted.
size_t PtyTerminal::send_unread(std::string_view bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && master_ >= 0) {
        ssize_t n = ::write(master_, bytes.data() + taken, bytes.size() - taken);
        if (n > 0) {
            taken += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // full (EAGAIN) or gone
        }
    }
    return taken;
}

void PtyTerminal::press(Key key) { send(kitty_terminal_key(key, false, current_kitty_flags())); }

void PtyTerminal::repeat(Key key) {
    // Without event types a held key just sends the bytes of its press again.
    send(reports_release(key) ? kitty_key_repeat(key) : kitty_terminal_key(key, false, current_kitty_flags()));
}

bool PtyTerminal::reports_release(Key key) const { return sends_events(codes_of(key), current_kitty_flags()); }

void PtyTerminal::release(Key key) {
    // Releases are reported only while the flags ask for them: not once the
    // program has ended (its flags are popped, or its screen is gone).
    reap(false);
    if (!exited_) send(kitty_terminal_key(key, true, current_kitty_flags()));
}

void PtyTerminal::tap(Key key) {
    if (reports_release(key)) {
        // The program settles after the press before the release is sent, so the two are handled
        // one at a time.
        press(key);
        wait_idle();
        release(key);
        wait_idle();
        return;
    }
    // Noted before the key is sent, so an answer that is read while sending still counts as one.
    size_t written = output_.size();
    std::string bytes = kitty_terminal_key(key, false, current_kitty_flags());
    send(bytes);
    // Escape is a bare ESC only in the legacy form; with "disambiguate" on it is ESC "[27u" and
    // needs no such wait.
    if (bytes == "\x1b") {
        // The program sleeps while it waits to see whether more bytes follow
        // the ESC, so idleness alone does not show that Escape was taken:
        // wait for what it draws (or its end), for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLoneEscapeMs));
        wait_until([&] { return output_.size() != written || exited_; }, kEscapeAnswerMs);
    }
    wait_idle();
}

void PtyTerminal::focus_out() {
    if (focus_events()) send("\x1b[O");
}

void PtyTerminal::focus_in() {
    if (focus_events()) send("\x1b[I");
}

void PtyTerminal::take_output(const char* bytes, size_t length, const std::function<bool()>* condition, bool* held) {
    output_.append(bytes, length);
    if (condition != nullptr && held != nullptr) {
        // One byte at a time, so that a state which lasts only between two bytes of the same read,
        // such as a text drawn and then overwritten, is still seen. Once set, `held` stays set.
        for (size_t i = 0; i < length; ++i) {
            VtermTerminal::feed(std::string_view(bytes + i, 1));
            send(take_replies());
            if (!*held && (*condition)()) *held = true;
        }
    } else {
        VtermTerminal::feed(std::string_view(bytes, length));
        send(take_replies());
    }
}

bool PtyTerminal::pump(int timeoutMs) {
    if (master_ < 0) return false;
    send(take_replies());  // answers held back whose time has come
    struct pollfd p {
        master_, POLLIN, 0
    };
    // False means that no output was read, whether the time ran out or the master is closed.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    bool any = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        // The master does not block, so an emptied queue ends the loop with EAGAIN.
        if (n <= 0) break;
        take_output(buffer, static_cast<size_t>(n), nullptr, nullptr);
        any = true;
    }
    return any;
}

bool PtyTerminal::wait_until(const std::function<bool()>& condition, int timeoutMs, bool everyByte) {
    // When the condition already holds, no output is read.
    if (condition()) return true;
    auto deadline = deadline_after(timeoutMs);
    char buffer[4096];
    for (;;) {
        bool held = false;
        if (master_ >= 0) {
            struct pollfd p {
                master_, POLLIN, 0
            };
            int timeout = remaining_ms(deadline);
            // At most 20 ms at a time, so the program's end, or a condition that changes without
            // any output, is noticed soon.
            if (::poll(&p, 1, timeout > 20 ? 20 : timeout) > 0) {
                for (;;) {
                    ssize_t n = ::read(master_, buffer, sizeof buffer);
                    if (n <= 0) break;
                    take_output(buffer, static_cast<size_t>(n), everyByte ? &condition : nullptr,
                                everyByte ? &held : nullptr);
                }
            }
        }
        if (held || condition()) return true;
        // The end does not show on the master, since our own slave descriptor keeps the terminal
        // open; it has to be asked for.
        if (exited_ || reap(false)) {
            // Drain what the program wrote before it ended, then decide.
            while (pump(0)) {
            }
            return condition();
        }
        if (Clock::now() >= deadline) return false;
        // With the master closed there is no poll to pace the loop.
        if (master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PtyTerminal::wait_for_text(int x, int y, std::string_view wanted, int timeoutMs) {
    return wait_until([&] { return text(x, y, static_cast<int>(wanted.size())) == wanted; }, timeoutMs);
}

size_t PtyTerminal::unread_input() const {
    int count = 0;
    // Counts the terminal's queue alone; bytes waiting in an input pipe are not seen.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return static_cast<size_t>(count);
}

bool PtyTerminal::stopped() const { return all_threads_in(pid_, 'T'); }

bool PtyTerminal::wait_stopped(int timeoutMs) {
    if (!wait_until([&] { return stopped(); }, timeoutMs)) return false;
    // Takes in what the program wrote before it stopped.
    while (pump(0)) {
    }
    return true;
}

bool PtyTerminal::wait_idle(int timeoutMs) {
    auto deadline = deadline_after(timeoutMs);
    int quietRounds = 0;
    while (Clock::now() < deadline) {
        if (pump(5)) {
            quietRounds = 0;
            continue;
        }
        if (exited_ || reap(false)) {
            while (pump(0)) {
            }
            return true;
        }
        // Every thread sleeps in the kernel: nothing left to do until more
        // input comes.
        if (unread_input() == 0 && all_threads_in(pid_, 'S')) {
            // One quiet look could fall into a short sleep between two steps of work, so three in
            // a row are needed, each after up to 5 ms without output. Output, an unread byte or a
            // thread not asleep starts the count again.
            if (++quietRounds >= 3) return true;
        } else {
            quietRounds = 0;
        }
    }
    return false;
}

bool PtyTerminal::reap(bool block) {
    // A child can be collected only once, so later calls answer from exited_.
    if (waitPid_ <= 0 || exited_) return exited_;
    int status = 0;
    pid_t r = ::waitpid(waitPid_, &status, block ? 0 : WNOHANG);
    if (r != waitPid_) return false;
    exited_ = true;
    if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitSignal_ = WTERMSIG(status);
        // As a shell reports it: SIGKILL, 9, gives 137. exitSignal_ tells this from a program that
        // exits with 137 itself.
        status_ = 128 + exitSignal_;
    }
    return true;
}

std::optional<int> PtyTerminal::wait_exit(int timeoutMs) {
    auto deadline = deadline_after(timeoutMs);
    while (!exited_ && !reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Output is read during the wait, because a program blocked on a full terminal could not
        // end.
        if (!pump(5) && master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (pump(0)) {
    }
    return status_;
}

CpuUse PtyTerminal::cpu_use_over(double seconds, std::string_view repeat, double perSecond) {
    CpuUse use;
    long long before = process_cpu_nanoseconds(pid_);
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // 20 a second gives a period of 50 ms; with 0 or less the period is the whole span, so
    // `repeat` is sent once, at the start.
    auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(perSecond > 0 ? 1.0 / perSecond : seconds));
    auto nextRepeat = start;
    while (Clock::now() < end && !exited_) {
        if (!repeat.empty() && Clock::now() >= nextRepeat) {
            send(repeat);
            // Added to the planned time, not to the present one, so a late send does not lower the
            // average rate.
            nextRepeat += period;
        }
        auto wake = repeat.empty() ? end : std::min(end, nextRepeat);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        pump(static_cast<int>(std::clamp<long long>(wait, 0, 100)));
    }
    long long after = process_cpu_nanoseconds(pid_);
    use.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // When the program has ended or its time cannot be read, cpuSeconds keeps its initial value.
    // Otherwise a difference of 25,000,000 ns becomes 0.025.
    if (!exited_ && !reap(false) && before >= 0 && after >= 0) {
        use.cpuSeconds = static_cast<double>(after - before) * 1e-9;
    }
    return use;
}

struct termios PtyTerminal::termios_now() const {
    struct termios now {};
    if (slave_ >= 0) ::tcgetattr(slave_, &now);
    return now;
}

bool PtyTerminal::termios_restored() const {
    struct termios now {};
    if (slave_ < 0 || ::tcgetattr(slave_, &now) != 0) return false;
    const struct termios& was = initialTermios_;
    // Field by field, as comparing the whole struct would take in padding bytes as well.
    return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
           now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0 &&
           ::cfgetispeed(&now) == ::cfgetispeed(&was) && ::cfgetospeed(&now) == ::cfgetospeed(&was);
}

bool PtyTerminal::left_clean() const { return modes_as_found() && termios_restored(); }

void PtyTerminal::send_signal(int signal) {
    // Once the child has been collected its number may pass to another process, so no signal is
    // sent after that.
    if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

void PtyTerminal::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyTerminal::close_input() {
    // Without an input pipe, the input can end only by hanging up the terminal.
    if (inputPipe_ < 0) {
        close_master();
        return;
    }
    ::close(inputPipe_);
    inputPipe_ = -1;
}

void PtyTerminal::resize(int columns, int rows) {
    // The screen model changes first, so what the program draws on learning of the new size meets
    // a screen of that size.
    VtermTerminal::resize(columns, rows);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::act_as_shell(std::string_view text) {
    if (slave_ < 0) return;
    ::tcsetattr(slave_, TCSANOW, &initialTermios_);
    // Written to the slave, the text comes out at the master like a program's output and shows on
    // the screen with the next pump.
    while (!text.empty()) {
        ssize_t n = ::write(slave_, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

bool PtyTerminal::termios_raw() const {
    struct termios now {};
    if (slave_ < 0 || ::tcgetattr(slave_, &now) != 0) return false;
    return (now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (now.c_iflag & (IXON | ICRNL)) == 0 &&
           (now.c_oflag & OPOST) == 0;
}

std::string PtyTerminal::read_output_pipe(size_t count, int timeoutMs) {
    std::string bytes;
    auto deadline = deadline_after(timeoutMs);
    while (outputPipe_ >= 0 && bytes.size() < count) {
        struct pollfd p {
            outputPipe_, POLLIN, 0
        };
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        char buffer[4096];
        // No more than `count` in total is taken, so the rest stays in the pipe for the next call:
        // 5000 is read as up to 4096, then what is left. The result is shorter when the time runs
        // out or the pipe ends.
        size_t want = count - bytes.size() < sizeof buffer ? count - bytes.size() : sizeof buffer;
        ssize_t n = ::read(outputPipe_, buffer, want);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

void PtyTerminal::close_output_pipe() {
    if (outputPipe_ >= 0) ::close(outputPipe_);
    outputPipe_ = -1;
}

void PtyTerminal::paste(std::string_view text) {
    // The marks around the text are sent only if the program asked for them; otherwise a paste
    // looks like typing.
    if (bracketed_paste()) {
        send("\x1b[200~" + std::string(text) + "\x1b[201~");
    } else {
        send(text);
    }
}

bool PtyTerminal::send_held_replies(int timeoutMs) {
    auto deadline = deadline_after(timeoutMs);
    while (replies_held()) {
        if (Clock::now() >= deadline) return false;
        // pump() sends the answers that are due when it begins; one that falls due while it waits
        // goes out here.
        if (!pump(5)) send(take_replies());
    }
    return true;
}

std::string PtyTerminal::leftover_input() {
    if (slave_ < 0) return {};
    struct termios before {};
    if (::tcgetattr(slave_, &before) != 0) return {};
    struct termios raw = before;
    // In line mode a read would hold back an unfinished line. With VMIN and VTIME at 0 it returns
    // at once, with 0 when nothing is left. The bytes are consumed, and the settings found are put
    // back afterwards, so termios_restored() gives the same answer as before.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &raw);
    std::string left;
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(slave_, buffer, sizeof buffer);
        if (n <= 0) break;
        left.append(buffer, static_cast<size_t>(n));
    }
    ::tcsetattr(slave_, TCSANOW, &before);
    return left;
}

}  // namespace qvn::test
