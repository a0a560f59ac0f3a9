// A forked child on a pseudo-terminal. See pty_child.h.
#include "support/pty_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qvn::test {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as waiting without end.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Compared field by field, as comparing whole structs would include padding bytes.
bool same_termios(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

PtyChild::PtyChild(PtyChildOptions options)
    : options_(std::move(options)), view_(std::make_unique<VtermView>(options_.columns, options_.rows)) {}

PtyChild::~PtyChild() {
    // Once reaped, the pid may belong to another process, so it must not be killed. The wait after
    // the kill leaves no zombie.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, inputPipe_[0], inputPipe_[1]}) {
        if (fd >= 0) close(fd);
    }
}

// The child runs body and never returns from here. The parent keeps slave_ open, so termios_now
// can still read the terminal's modes after the child has exited.
bool PtyChild::start(const std::function<void()>& body) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options_.columns);
    size.ws_row = static_cast<unsigned short>(options_.rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Taken before the fork, while the child cannot yet have changed the modes; termios_restored
    // compares with it.
    tcgetattr(slave_, &before_);
    if (options_.stdinFromPipe && pipe(inputPipe_) != 0) return false;
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // Only a session leader can take a controlling terminal, so this must precede TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(options_.stdinFromPipe ? inputPipe_[0] : slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        for (int fd : {master_, slave_, inputPipe_[0], inputPipe_[1]}) {
            // Descriptors 0 to 2 are now the child's standard streams and must stay open.
            if (fd > 2) close(fd);
        }
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The terminal takes UTF-8, whatever the locale the tests run in.
        setenv("LANG", "C.UTF-8", 1);
        // LC_ALL and LC_CTYPE override LANG, so they have to go for the setting to count.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        body();
        // Leaves without running the exit handlers and static destructors inherited from the test
        // process.
        _exit(0);
    }
    if (inputPipe_[0] >= 0) {
        close(inputPipe_[0]);
        inputPipe_[0] = -1;
    }
    return true;
}

// write may take only part of the bytes, so it repeats from where it stopped; on an error the rest
// is dropped silently.
void PtyChild::send(const std::string& bytes) {
    int fd = options_.stdinFromPipe ? inputPipe_[1] : master_;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void PtyChild::close_input() {
    // A reference, so the member itself becomes -1 and is not closed again. Without a pipe this
    // closes master_, after which pump returns false at once.
    int& fd = options_.stdinFromPipe ? inputPipe_[1] : master_;
    if (fd >= 0) close(fd);
    fd = -1;
}

void PtyChild::resize(int columns, int rows) {
    options_.columns = columns;
    options_.rows = rows;
    view_->resize(columns, rows);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // The kernel signals SIGWINCH to the terminal's foreground process group; the view already has
    // the new size when the redraw arrives.
    ioctl(master_, TIOCSWINSZ, &size);
}

// Searches all output collected so far from answered_ on, so a query split between two reads is
// found once its last byte arrives.
void PtyChild::answer_queries() {
    for (;;) {
        size_t kitty = output_.find("\x1b[?u", answered_);
        size_t attributes = output_.find("\x1b[c", answered_);
        // npos is the largest size_t, so the minimum is the earlier query, or npos when there is
        // neither.
        size_t next = std::min(kitty, attributes);
        if (next == std::string::npos) return;
        if (!options_.beforeAnswers.empty()) {
            send(options_.beforeAnswers);
            options_.beforeAnswers.clear();
        }
        if (next == kitty) {
            if (options_.answerKitty) send("\x1b[?15u");
            // Steps past the query's 4 bytes (3 for the other one) so that it is answered once.
            answered_ = kitty + 4;
        } else {
            if (options_.answerAttributes) send("\x1b[?62;22c");
            answered_ = attributes + 3;
        }
    }
}

// Does at most one read. False can mean a timeout, an error or the end of output, so callers keep
// their own deadline.
bool PtyChild::pump(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0) return false;
    std::string_view chunk(bytes, static_cast<size_t>(n));
    output_.append(chunk);
    view_->feed(chunk);
    answer_queries();
    return true;
}

bool PtyChild::wait_until(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (remaining_ms(deadline) == 0) return false;
        // Waits in slices of at most 20 ms, so a condition that does not depend on output is also
        // checked again soon.
        pump(std::min(remaining_ms(deadline), 20));
    }
    return true;
}

// Keeps reading while it waits, since a child blocked on a full terminal buffer could never exit.
// Returns the raw wait status, not the exit code (exit code 3 is 768), or -1 on timeout.
int PtyChild::wait_exit(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (remaining_ms(deadline) == 0) return -1;
        // pump can fail without waiting, for instance with master_ closed; the sleep keeps the
        // loop from spinning.
        if (!pump(5)) usleep(2000);
    }
    // Output may remain after the exit; this reads until none comes for 20 ms.
    while (pump(20)) {
    }
    return status_;
}

struct termios PtyChild::termios_now() const {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now;
}

bool PtyChild::termios_restored() const { return same_termios(termios_now(), before_); }

long long process_cpu_nanoseconds(pid_t pid) {
    // Per thread, the first number of schedstat is its time on a CPU in ns.
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir != nullptr) {
        long long total = 0;
        bool any = false;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            long long ns = 0;
            if (in >> ns) {
                total += ns;
                any = true;
            }
        }
        closedir(dir);
        // If no thread gave a number, the coarser process times below are used.
        if (any) return total;
    }
    // Else utime + stime of the process, in clock ticks.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last one. Skipping ") " makes the state, field 3, the first one read.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    // At 100 ticks a second, each tick is 10,000,000 ns.
    return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

}  // namespace qvn::test
