// End-to-end harness: a program in a pseudo-terminal, with libvterm as the
// terminal. See pty_terminal.h.
#include "support/pty_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/common/cp437.h"

namespace qvn::test {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a deadline valid even when the system time is changed during a test.
Clock::time_point deadline_after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Clamped to 0 because poll takes a negative timeout as "wait forever". The cast cuts off
// fractions, so 0.9 ms left counts as 0.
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
    const char* legacy;   // bytes of a press in a legacy terminal
    int kittyCode;        // the number of the kitty event
    char kittyFinal;      // 'u', '~' or the letter of a cursor key
    Family family;
};

// A new Key needs a row here, since codes_of aborts on a key it cannot find. Minus and KeypadMinus
// send the same legacy byte, so a program can tell them apart only by their escape codes.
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

// ANSI colour numbers to PC colour numbers (ANSI 1 is red, PC 1 is blue).
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kVgaPalette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// The default flags are tested first because a default colour carries an ordinary colour value as
// well. Indexed colours go through kAnsiToPc, so index 1 becomes 4; RGB colours must match a
// palette row exactly, so (170, 85, 0) becomes 6. Anything else, such as index 16, gives -1.
int pc_colour(const VTermColor& colour, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx < 16 ? kAnsiToPc[colour.indexed.idx] : -1;
    }
    for (int i = 0; i < 16; ++i) {
        const Rgb& p = kVgaPalette[i];
        if (p.r == colour.rgb.red && p.g == colour.rgb.green && p.b == colour.rgb.blue) return i;
    }
    return -1;
}

// libvterm produces answers of its own to queries. They are dropped here because handle_csi does
// the answering, as the options say, and the program must not get two replies.
void discard_output(const char*, size_t, void*) {}

}  // namespace

// libvterm's view of the terminal modes: alternate screen and cursor.
struct PtyTerminalCallbacks {
    // `user` is the PtyTerminal that the constructor registered with the callbacks. Returning 1
    // tells libvterm that the property was accepted.
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* term = static_cast<PtyTerminal*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) term->altScreen_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORVISIBLE) term->cursorVisible_ = value->boolean != 0;
        return 1;
    }
};

namespace {
// The initialisers are positional: settermprop has to stay in the fourth place, and libvterm skips
// the callbacks that are null.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, PtyTerminalCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

const char* input_form_name(InputForm form) { return form == InputForm::Kitty ? "Kitty" : "Legacy"; }

namespace {

// The type is 1 for a press, 2 for a repeat and 3 for a release; the 1 before the colon means no
// modifiers. Releasing Up thus gives ESC [1;1:3A. The longest result, for a keypad key, is 13
// characters and fits the buffer.
std::string kitty_event_of_type(Key key, int type) {
    const KeyCodes& k = codes_of(key);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;1:%d%c", k.kittyCode, type, k.kittyFinal);
    return buffer;
}

}  // namespace

std::string kitty_key_event(Key key, bool release) { return kitty_event_of_type(key, release ? 3 : 1); }

std::string kitty_key_repeat(Key key) { return kitty_event_of_type(key, 2); }

std::string legacy_key_press(Key key) { return codes_of(key).legacy; }

namespace {

// Tells whether a key is sent as an escape code under these flags. With "disambiguate" alone
// KeypadMinus is, while Minus still types a plain "-".
bool sends_escape_codes(const KeyCodes& k, int flags) {
    switch (k.family) {
    case Family::Functional: return true;
    case Family::Escaped: return (flags & (kKittyDisambiguate | kKittyAllKeys)) != 0;
    case Family::Text: return (flags & kKittyAllKeys) != 0;
    }
    return false;
}

// Event types alone are not enough: a key that is still sent as text has no place for an event
// type. With disambiguate and event types set, Escape reports its release but Enter does not.
bool sends_events(const KeyCodes& k, int flags) {
    return (flags & kKittyEventTypes) != 0 && sends_escape_codes(k, flags);
}

}  // namespace

// An empty result means that the terminal sends nothing, as for a release without event types.
// With "disambiguate" alone, a press of KeypadMinus gives ESC [57412u and one of Minus gives "-";
// with no flags both give "-".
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

// The callbacks are set before the reset, so properties that the reset sets already reach this
// object. The alternate screen has to be enabled explicitly, otherwise libvterm refuses the switch
// and altScreen_ would stay false.
PtyTerminal::PtyTerminal(TerminalOptions options) : options_(std::move(options)) {
    vt_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, discard_output, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
    // SIGKILL also ends a stopped program, so the blocking reap can finish. For a job the signal
    // goes to the program, and the shell, which is the process reaped, ends after it.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (outputPipe_ >= 0) ::close(outputPipe_);
    vterm_free(vt_);
}

bool PtyTerminal::start(const std::string& workingFolder) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    // The size is set at creation, so the program finds it right from its first look. Below,
    // close-on-exec keeps the master out of the program, and non-blocking mode is what lets the
    // read loops in pump and wait_until stop once the output is used up.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Taken before the program exists: termios_restored compares with this state, and act_as_shell
    // puts it back.
    if (::tcgetattr(slave_, &initialTermios_) != 0) {
        std::perror("tcgetattr");
        return false;
    }

    // Everything the child needs is made before fork: no allocation after it.
    std::string program = options_.program.empty() ? QVN_EDIT_BINARY : options_.program;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options_.arguments.begin(), options_.arguments.end());
    // The environment is built from nothing, so apart from PATH and the sanitizer settings the
    // test runner's own variables do not influence the program.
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
    // These arrays point into the strings above, so argStrings and envStrings must not change from
    // here until execve.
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
    // Looked up before fork, so the child merely walks an existing vector.
    const std::vector<int>& closed = options_.closedDescriptors;
    bool asJob = options_.asJob;

    pid_ = ::fork();
    if (pid_ < 0) {
        std::perror("fork");
        return false;
    }
    // The child needs a session of its own first, because only a session leader without a
    // controlling terminal can take the pty with TIOCSCTTY. The slave then becomes standard input,
    // output and error.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, 0);
        ::dup2(slave_, 1);
        ::dup2(slave_, 2);
        // Done after the pty was put on all three descriptors, so only standard output is
        // redirected; input and errors stay on the terminal.
        if (outputPipe[1] >= 0) ::dup2(outputPipe[1], 1);
        if (slave_ > 2) ::close(slave_);
        if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
        // The child now plays the shell: it forks the program as a job, reports the job's pid,
        // waits for it and ends the same way. The job itself leaves this block and goes on to
        // execve.
        if (asJob) {
            pid_t job = ::fork();
            // The new group is not in the foreground yet, so tcsetpgrp would stop the job with
            // SIGTTOU unless that is ignored. The default is put back because an ignored signal
            // stays ignored across execve.
            if (job == 0) {
                // A process group of its own, in the terminal's foreground.
                ::setpgid(0, 0);
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(0, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
            }
            // Both processes call setpgid, so the group exists whichever of them runs first.
            if (job > 0) {
                ::setpgid(job, job);
                ssize_t reported = ::write(report[1], &job, sizeof job);
                (void)reported;
                for (int fd = 0; fd <= 2; ++fd) ::close(fd);
                int status = 0;
                while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                // The shell dies of the same signal, so that reap, which sees only the shell,
                // still learns the program's exit signal. The signal is set to its default action
                // and unblocked first, since otherwise it might not end the shell.
                if (WIFSIGNALED(status)) {
                    // Ends as the program did, without a core of its own.
                    struct rlimit noCore {};
                    ::setrlimit(RLIMIT_CORE, &noCore);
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
        // This comes after the standard descriptors are in place, so the list may name 0, 1 or 2
        // and the program then starts with them closed.
        for (int fd : closed) ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // waitPid_ stays the direct child, the one process waitpid can wait for here. For a job pid_
    // changes below to the program's own pid, which signals and the /proc checks use.
    waitPid_ = pid_;
    // While the parent held a write end, read_output_pipe could not see the end of the output.
    if (outputPipe[1] >= 0) ::close(outputPipe[1]);
    // The parent's write end is closed before waiting, so a shell that dies early, for example
    // when chdir fails, shows up as end of file and start fails at once instead of after 5000 ms.
    if (asJob) {
        ::close(report[1]);
        pid_t job = -1;
        struct pollfd p {report[0], POLLIN, 0};
        bool reported = ::poll(&p, 1, 5000) > 0 && ::read(report[0], &job, sizeof job) == sizeof job;
        ::close(report[0]);
        if (!reported) {
            std::fprintf(stderr, "the shell did not start the program\n");
            return false;
        }
        pid_ = job;
    }
    return true;
}

// Sends all the bytes, in as many parts as the pty takes. Answers to queries come through here
// too, from inside pump, so send and pump can call each other. Errors other than EAGAIN and EINTR
// drop the rest without notice.
void PtyTerminal::send(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(5);  // the program may be waiting for us to read
        } else {
            return;
        }
    }
}

// Unlike send, this does not read the program's output when the pty is full. It stops there and
// returns how many bytes went in.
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

// Without event types a repeat looks just like another press.
void PtyTerminal::repeat(Key key) {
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
    // The program must have handled the press before the release goes out, so each of them is
    // followed by its own wait.
    if (reports_release(key)) {
        press(key);
        wait_idle();
        release(key);
        wait_idle();
        return;
    }
    // Measured before sending, because send may already pump in part of the answer.
    size_t written = output_.size();
    std::string bytes = kitty_terminal_key(key, false, current_kitty_flags());
    send(bytes);
    if (bytes == "\x1b") {
        // The program sleeps while it waits to see whether more bytes follow
        // the ESC, so idleness alone does not show that Escape was taken:
        // wait for what it draws (or its end), for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLoneEscapeMs));
        wait_until([&] { return output_.size() != written || exited_; }, kEscapeAnswerMs);
    }
    wait_idle();
}

// Focus changes are reported only while the program has asked for them with ?1004h.
void PtyTerminal::focus_out() {
    if (focusEvents_) send("\x1b[O");
}

void PtyTerminal::focus_in() {
    if (focusEvents_) send("\x1b[I");
}

// Each screen has its own stack of keyboard flags: index 0 is the main screen, 1 the alternate
// one. The top entry is in force, and an empty stack means flags 0.
int PtyTerminal::kitty_flags_depth() const {
    return static_cast<int>(kittyStacks_[0].size() + kittyStacks_[1].size());
}

int PtyTerminal::kitty_stack_depth(bool alternate) const {
    return static_cast<int>(kittyStacks_[alternate ? 1 : 0].size());
}

int PtyTerminal::kitty_flags(bool alternate) const {
    const std::vector<int>& stack = kittyStacks_[alternate ? 1 : 0];
    return stack.empty() ? 0 : stack.back();
}

void PtyTerminal::reply(std::string_view bytes) { send(bytes); }

// Watches the program's output for the requests a terminal answers and the
// keyboard modes it sets. libvterm draws; this only looks.
void PtyTerminal::scan_controls(char byte) {
    enum { Ground, Escape, Csi };
    // The state is kept between calls because a sequence may be split over two reads. ESC [ ? u,
    // for example, leaves "?u" in csi_ and then calls handle_csi.
    switch (scanState_) {
    case Ground:
        if (byte == '\x1b') scanState_ = Escape;
        break;
    case Escape:
        if (byte == '[') {
            scanState_ = Csi;
            csi_.clear();
        } else {
            // A second ESC may itself begin a sequence, so it does not lead back to Ground.
            scanState_ = byte == '\x1b' ? Escape : Ground;
        }
        break;
    case Csi:
        if (static_cast<unsigned char>(byte) >= 0x40 && static_cast<unsigned char>(byte) <= 0x7E) {
            csi_.push_back(byte);
            handle_csi();
            scanState_ = Ground;
        } else if (byte == '\x1b') {
            // An ESC inside a sequence abandons it and starts a new one.
            scanState_ = Escape;
        } else if (csi_.size() < 64) {
            csi_.push_back(byte);
        }
        break;
    }
}

void PtyTerminal::handle_csi() {
    const std::string& s = csi_;
    // Uses scannedAltScreen_ and not altScreen_, because feed scans a whole chunk before libvterm
    // sees it, and altScreen_ would lag behind.
    std::vector<int>& stack = kittyStacks_[scannedAltScreen_ ? 1 : 0];
    bool kitty = options_.kittyKeyboard;
    // Type-ahead goes out once, at the first query and before its answer, so the program finds
    // keystrokes ahead of the reply it waits for.
    if ((s == "?u" || s == "c" || s == "0c") && !typeAheadSent_) {
        // Set before sending, because send may pump and come upon the next query.
        typeAheadSent_ = true;
        send(options_.typeAhead);
    }
    if (s == "?u") {
        // Recorded even when the terminal does not know the protocol and leaves the query
        // unanswered.
        kittyQueried_ = true;
        if (kitty) reply("\x1b[?" + std::to_string(current_kitty_flags()) + "u");
    } else if (s == "?1049h" || s == "?1047h" || s == "?47h") {
        scannedAltScreen_ = true;
    } else if (s == "?1049l" || s == "?1047l" || s == "?47l") {
        scannedAltScreen_ = false;
    } else if (s == "?1004h" || s == "?1004l") {
        focusEvents_ = s.back() == 'h';
    } else if (s == "c" || s == "0c") {
        // The extra bytes travel in the same send as the first answer, directly behind it. They
        // are cleared even if no answer was given, so a later query does not bring them out.
        if (options_.answerDeviceAttributes) reply("\x1b[?62c" + options_.afterFirstAttributes);
        options_.afterFirstAttributes.clear();
    } else if (s == "6n") {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        reply("\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "R");
    } else if (kitty && s.size() >= 2 && s[0] == '>' && s.back() == 'u') {
        // Flags the terminal does not support are masked out: ">15u" with supported flags 3 pushes
        // 3. Without a number ">u" pushes 0.
        stack.push_back(std::atoi(s.c_str() + 1) & options_.kittySupportedFlags);
    } else if (kitty && s.size() >= 2 && s[0] == '<' && s.back() == 'u') {
        // "<u" and "<0u" remove one entry, "<3u" up to three; removing stops quietly at an empty
        // stack.
        int count = s.size() > 2 ? std::atoi(s.c_str() + 1) : 1;
        for (int i = 0; i < (count < 1 ? 1 : count) && !stack.empty(); ++i) stack.pop_back();
    } else if (s == "?9001h") {
        win32InputMode_ = true;
    } else if (s == "?9001l") {
        win32InputMode_ = false;
    }
}

void PtyTerminal::feed(const char* bytes, size_t length, const std::function<bool()>* condition,
                       bool* held) {
    output_.append(bytes, length);
    for (size_t i = 0; i < length; ++i) scan_controls(bytes[i]);
    // Byte by byte, the condition can catch a screen state that a later byte of the same chunk
    // wipes out; `held` remembers it while the rest is still fed. Only libvterm's state advances
    // in steps: output_ and the scanned modes already include the whole chunk.
    if (condition != nullptr && held != nullptr) {
        for (size_t i = 0; i < length; ++i) {
            vterm_input_write(vt_, bytes + i, 1);
            if (!*held && (*condition)()) *held = true;
        }
    } else {
        vterm_input_write(vt_, bytes, length);
    }
}

// Waits for the first bytes only, then reads until nothing is left. False means that nothing was
// read, be it for a timeout, an error or a closed master.
bool PtyTerminal::pump(int timeoutMs) {
    if (master_ < 0) return false;
    struct pollfd p {master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    bool any = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        feed(buffer, static_cast<size_t>(n), nullptr, nullptr);
        any = true;
    }
    return any;
}

bool PtyTerminal::wait_until(const std::function<bool()>& condition, int timeoutMs, bool everyByte) {
    if (condition()) return true;
    auto deadline = deadline_after(timeoutMs);
    char buffer[4096];
    for (;;) {
        bool held = false;
        if (master_ >= 0) {
            struct pollfd p {master_, POLLIN, 0};
            int timeout = remaining_ms(deadline);
            // Waits in slices of at most 20 ms, so that the end of a silent program is noticed
            // well before the deadline.
            if (::poll(&p, 1, timeout > 20 ? 20 : timeout) > 0) {
                for (;;) {
                    ssize_t n = ::read(master_, buffer, sizeof buffer);
                    if (n <= 0) break;
                    feed(buffer, static_cast<size_t>(n), everyByte ? &condition : nullptr,
                         everyByte ? &held : nullptr);
                }
            }
        }
        if (held || condition()) return true;
        if (exited_ || reap(false)) {
            // Drain what the program wrote before it ended, then decide.
            while (pump(0)) {
            }
            return condition();
        }
        // Checked after reading and testing, so even a timeout of 0 takes in the output that is
        // already there.
        if (Clock::now() >= deadline) return false;
        // With the master closed no poll slows the loop down, so it sleeps instead of spinning.
        if (master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// `wanted` is in CP437, one byte for each cell, because text returns the screen that way; UTF-8
// box drawing would not match. Columns and rows count from 1.
bool PtyTerminal::wait_for_text(int x, int y, std::string_view wanted, int timeoutMs) {
    return wait_until([&] { return text(x, y, static_cast<int>(wanted.size())) == wanted; }, timeoutMs);
}

// Counts the bytes still waiting on the slave side, that is, input sent but not yet read by the
// program. It is 0 when the count cannot be had.
size_t PtyTerminal::unread_input() const {
    int count = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return static_cast<size_t>(count);
}

// True when every thread of the program sleeps in the kernel: it has
// nothing left to do until more input comes.
bool PtyTerminal::program_asleep() const { return all_threads_in('S'); }

bool PtyTerminal::stopped() const { return all_threads_in('T'); }

bool PtyTerminal::wait_stopped(int timeoutMs) {
    // A stopped program writes nothing more, so draining afterwards leaves the view complete.
    if (!wait_until([&] { return stopped(); }, timeoutMs)) return false;
    while (pump(0)) {
    }
    return true;
}

bool PtyTerminal::all_threads_in(char state) const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid_));
    DIR* tasks = ::opendir(path);
    if (tasks == nullptr) return false;
    bool asleep = true;
    int seen = 0;
    while (struct dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        char statPath[384];
        std::snprintf(statPath, sizeof statPath, "%s/%s/stat", path, entry->d_name);
        FILE* f = std::fopen(statPath, "r");
        // A thread may end between listing and opening it, so it is skipped. If no thread could be
        // read the result is false.
        if (f == nullptr) continue;
        char line[512] = {0};
        size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = 0;
        // The state letter follows the command name, which may itself contain parentheses, so the
        // last one counts: in "12 (a) b) S 1" close[2] is 'S'.
        const char* close = std::strrchr(line, ')');
        if (close == nullptr || close[1] != ' ') continue;
        ++seen;
        if (close[2] != state) asleep = false;
    }
    ::closedir(tasks);
    return asleep && seen > 0;
}

// Idle means no output, no unread input and all threads asleep, in three rounds running. A single
// look could catch the program in a brief sleep between two steps; any activity starts the count
// again. A program that has ended counts as idle too.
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
        if (unread_input() == 0 && program_asleep()) {
            if (++quietRounds >= 3) return true;
        } else {
            quietRounds = 0;
        }
    }
    return false;
}

// True once the child has ended. The result is kept, because waitpid hands out a child's status a
// single time. An end by signal becomes 128 plus its number, so SIGTERM (15) gives 143.
bool PtyTerminal::reap(bool block) {
    if (waitPid_ <= 0 || exited_) return exited_;
    int status = 0;
    pid_t r = ::waitpid(waitPid_, &status, block ? 0 : WNOHANG);
    if (r != waitPid_) return false;
    exited_ = true;
    if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitSignal_ = WTERMSIG(status);
        status_ = 128 + exitSignal_;
    }
    return true;
}

std::optional<int> PtyTerminal::wait_exit(int timeoutMs) {
    auto deadline = deadline_after(timeoutMs);
    while (!exited_ && !reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Keeps reading while it waits, because a program blocked on a full pty could not get to
        // its exit.
        if (!pump(5) && master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (pump(0)) {
    }
    return status_;
}

// Coordinates start at 1 here and at 0 in libvterm, so (1, 1) is row 0, column 0. Positions off
// the screen give 0, which glyph turns into a space. Combining characters after the first code
// point are left out.
uint32_t PtyTerminal::code_point(int x, int y) const {
    VTermScreenCell cell;
    VTermPos pos{y - 1, x - 1};
    if (x < 1 || y < 1 || x > options_.columns || y > options_.rows) return 0;
    if (!vterm_screen_get_cell(screen_, pos, &cell)) return 0;
    return cell.chars[0];
}

// A character that CP437 lacks becomes '?', so the result is one byte for every cell.
uint8_t PtyTerminal::glyph(int x, int y) const {
    uint32_t c = code_point(x, y);
    if (c == 0 || c == ' ') return ' ';
    int byte = cp437_from_unicode(c);
    return byte < 0 ? '?' : static_cast<uint8_t>(byte);
}

std::string PtyTerminal::text(int x, int y, int length) const {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(glyph(x + i, y)));
    return s;
}

std::string PtyTerminal::row_text(int y) const {
    std::string s = text(1, y, options_.columns);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int PtyTerminal::foreground(int x, int y) const {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell)) return -1;
    // With reverse video the colours swap roles, and so do their defaults: a reversed cell in
    // default colours has foreground 0 and background 7, attribute 0x70.
    return cell.attrs.reverse ? pc_colour(cell.bg, false) : pc_colour(cell.fg, true);
}

int PtyTerminal::background(int x, int y) const {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell)) return -1;
    return cell.attrs.reverse ? pc_colour(cell.fg, true) : pc_colour(cell.bg, false);
}

// Packs the colours as in PC text memory, background in the high four bits: white (15) on blue (1)
// is 0x1F. It is -1 when either colour has no PC number.
int PtyTerminal::attribute(int x, int y) const {
    int fg = foreground(x, y);
    int bg = background(x, y);
    if (fg < 0 || bg < 0) return -1;
    return bg << 4 | fg;
}

// The foreground does not matter, as a space shows none of it.
bool PtyTerminal::blank(int x, int y) const { return glyph(x, y) == ' ' && background(x, y) == 0; }

// Finds the topmost, then leftmost match within a single row. Since text has one byte per cell,
// the offset plus 1 is the column. Without a match x and y stay as they were.
bool PtyTerminal::find_text(std::string_view wanted, int& x, int& y) const {
    for (int row = 1; row <= options_.rows; ++row) {
        std::string line = text(1, row, options_.columns);
        size_t at = line.find(wanted);
        if (at != std::string::npos) {
            x = static_cast<int>(at) + 1;
            y = row;
            return true;
        }
    }
    return false;
}

std::string PtyTerminal::dump() const {
    std::string s;
    for (int y = 1; y <= options_.rows; ++y) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%2d|", y);
        s += prefix;
        // Shown as UTF-8 so box drawing reads in a failure message.
        for (int x = 1; x <= options_.columns; ++x) {
            char utf8[4];
            int n = cp437_glyph_utf8(glyph(x, y), utf8);
            s.append(utf8, static_cast<size_t>(n));
        }
        s += "|\n";
    }
    return s;
}

bool PtyTerminal::termios_restored() const {
    struct termios now {};
    if (slave_ < 0 || ::tcgetattr(slave_, &now) != 0) return false;
    // Compares the flag words and control characters one by one; the line speeds are not looked
    // at. The parent's own slave descriptor makes this possible after the program has ended.
    return now.c_iflag == initialTermios_.c_iflag && now.c_oflag == initialTermios_.c_oflag &&
           now.c_cflag == initialTermios_.c_cflag && now.c_lflag == initialTermios_.c_lflag &&
           std::memcmp(now.c_cc, initialTermios_.c_cc, sizeof now.c_cc) == 0;
}

// kitty_flags_depth adds up both stacks, so flags left behind on the alternate screen count as
// well.
bool PtyTerminal::left_clean() const {
    return !altScreen_ && cursorVisible_ && kitty_flags_depth() == 0 && !win32InputMode_ && !focusEvents_ &&
           termios_restored();
}

void PtyTerminal::send_signal(int signal) {
    // After the program was reaped its pid may belong to another process, so nothing is sent.
    if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

void PtyTerminal::close_master() {
    if (master_ >= 0) ::close(master_);
    // With -1 here, send and pump do nothing and the waiting loops fall back to sleeping.
    master_ = -1;
}

void PtyTerminal::act_as_shell(std::string_view text) {
    // The text is written to the slave as a shell would print it, so it reaches the view through
    // the next pump. The initial settings are restored first, because output processing decides
    // how line ends arrive.
    if (slave_ < 0) return;
    ::tcsetattr(slave_, TCSANOW, &initialTermios_);
    while (!text.empty()) {
        ssize_t n = ::write(slave_, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Raw means no echo, line editing, signal keys, flow control or output processing. ICRNL counts
// too: with it the "\r" of Enter would reach the program as "\n", which is the keypad's Enter.
bool PtyTerminal::termios_raw() const {
    struct termios now {};
    if (slave_ < 0 || ::tcgetattr(slave_, &now) != 0) return false;
    return (now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (now.c_iflag & (IXON | ICRNL)) == 0 &&
           (now.c_oflag & OPOST) == 0;
}

// Returns at most `count` bytes and leaves the rest in the pipe. The result is shorter when time
// runs out or the output ends.
std::string PtyTerminal::read_output_pipe(size_t count, int timeoutMs) {
    std::string bytes;
    auto deadline = deadline_after(timeoutMs);
    while (outputPipe_ >= 0 && bytes.size() < count) {
        struct pollfd p {outputPipe_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        char buffer[4096];
        size_t want = count - bytes.size() < sizeof buffer ? count - bytes.size() : sizeof buffer;
        ssize_t n = ::read(outputPipe_, buffer, want);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// Once no read end is left, the program's further writes to standard output fail with EPIPE or
// raise SIGPIPE.
void PtyTerminal::close_output_pipe() {
    if (outputPipe_ >= 0) ::close(outputPipe_);
    outputPipe_ = -1;
}

}  // namespace qvn::test
