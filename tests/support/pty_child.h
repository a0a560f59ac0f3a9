// A forked child on a pseudo-terminal, for the terminal host's tests: the
// child runs a piece of this test program with the pty as its controlling
// terminal (standard input, output and error), the parent plays the
// terminal with libvterm, answers the start-up queries as the options say,
// and can check afterwards that the terminal was left as it was found.
//
// Typical use:
//   PtyChild child(PtyChildOptions{});
//   child.start([] { host_start_keyboard(); ...; host_exit(0); });
//   child.wait_until([&] { return child.view().alternate_screen(); });
//   kill(child.pid(), SIGTERM);
//   int status = child.wait_exit();
//   EXPECT_TRUE(child.termios_restored());
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "support/vterm_view.h"

namespace qvn::test {

struct PtyChildOptions {
    int columns = 80;
    int rows = 25;
    bool answerKitty = false;       // answer CSI ? u with CSI ? 15 u
    bool answerAttributes = true;   // answer CSI c with CSI ? 62 ; 22 c
    std::string beforeAnswers;      // bytes sent when the queries arrive, before any answer
    bool stdinFromPipe = false;     // standard input a pipe (see close_input) instead of the pty
};

class PtyChild {
public:
    explicit PtyChild(PtyChildOptions options);
    ~PtyChild();  // kills the child if it still runs
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Forks; the child runs `body` and then _exit(0). False on failure.
    bool start(const std::function<void()>& body);
    pid_t pid() const { return pid_; }

    void send(const std::string& bytes);  // to the child's input
    void close_input();                   // end of input: the pipe (stdinFromPipe) or the pty master
    void resize(int columns, int rows);   // the pty and the view: the child gets SIGWINCH

    // Reads the child's output for up to `timeoutMs`, feeding the view and
    // answering queries; true when something came.
    bool pump(int timeoutMs);
    bool wait_until(const std::function<bool()>& condition, int timeoutMs = 5000);
    // The wait status, or -1 when the child did not end in time.
    int wait_exit(int timeoutMs = 5000);

    VtermView& view() { return *view_; }
    const std::string& output() const { return output_; }
    // The pty's termios now (read through the slave side the parent keeps).
    struct termios termios_now() const;
    bool termios_restored() const;

private:
    void answer_queries();

    PtyChildOptions options_;
    int master_ = -1;
    int slave_ = -1;
    int inputPipe_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    struct termios before_ {};
    std::unique_ptr<VtermView> view_;
    std::string output_;
    size_t answered_ = 0;
};

// CPU time the process has used so far, all its threads, in nanoseconds
// (from /proc). -1 when it cannot be read.
long long process_cpu_nanoseconds(pid_t pid);

}  // namespace qvn::test
