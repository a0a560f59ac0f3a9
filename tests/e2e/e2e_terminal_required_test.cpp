// Started without a terminal it can draw on, the real editor says so in one
// line on standard error and ends with status 1: standard input or output
// not a terminal, TERM dumb, empty or unset. The pseudo-terminal it was
// given gets nothing and keeps its settings, and the save is untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/common/temp_install.h"
#include "support/common/test_names.h"

namespace qvn::test {
namespace {

// Each row of kCases picks what the child gets as standard input, standard output and TERM, and
// the reason its error line must contain. The single parameterized test builds a scratch
// installation and a pseudo-terminal, spawns the editor with those descriptors, and collects its
// status, error text and terminal output. wait_bounded comes before drain, so that what the child
// wrote is already waiting when it is read. The terminal settings and the save are captured before
// the spawn and compared afterwards.
enum class Stream { Terminal, DevNull, File, Pipe };

struct RequiredCase {
    const char* name;
    Stream input;
    Stream output;
    const char* term;  // nullptr: TERM not in the environment
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const RequiredCase& c, std::ostream* os) { *os << c.name; }

// The TERM rows keep both streams on the terminal, so that TERM alone can be the reason. With both
// streams wrong, the message must name standard input.
const RequiredCase kCases[] = {
    {"InputDevNull", Stream::DevNull, Stream::Terminal, "xterm-256color", "standard input is not a terminal"},
    {"InputPipe", Stream::Pipe, Stream::Terminal, "xterm-256color", "standard input is not a terminal"},
    {"OutputFile", Stream::Terminal, Stream::File, "xterm-256color", "standard output is not a terminal"},
    {"BothNotTerminals", Stream::DevNull, Stream::File, "xterm-256color", "standard input is not a terminal"},
    {"TermDumb", Stream::Terminal, Stream::Terminal, "dumb", "TERM=dumb"},
    {"TermEmpty", Stream::Terminal, Stream::Terminal, "", "TERM is not set"},
    {"TermUnset", Stream::Terminal, Stream::Terminal, nullptr, "TERM is not set"},
};

// Everything readable on `fd` within `milliseconds` (until end of file).
std::string drain(int fd, int milliseconds) {
    std::string bytes;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return bytes;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
        // The full wait is for the first bytes only; later rounds take what is already there and
        // return at once when nothing is.
        milliseconds = 0;
    }
}

// The wait status, or -1 when the process did not end within five seconds
// (it is then killed).
int wait_bounded(pid_t pid) {
    // 500 rounds of 10 ms make the five seconds.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, so no zombie outlives the case.
    waitpid(pid, nullptr, 0);
    return -1;
}

class TerminalRequiredTest : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(TerminalRequiredTest, OneLineOnStandardErrorAndStatusOne) {
    const RequiredCase& c = GetParam();
    TempInstall install;
    install.add_save("quicksave.sav", squad({named("Kess")}));
    std::string saveBefore = install.save_bytes("quicksave.sav");

    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::string outputPath = install.root() + "/output.txt";
    // Created in every case, even when output goes elsewhere, so the check that output.txt is
    // empty has a file to read.
    int file = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int inputPipe[2];
    int errorPipe[2];
    ASSERT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
    ASSERT_GE(devNull, 0);
    ASSERT_GE(file, 0);
    auto fd_for = [&](Stream s, bool input) {
        switch (s) {
            case Stream::Terminal: return slave;
            case Stream::DevNull: return devNull;
            case Stream::File: return file;
            // The test holds the write end until the child is gone, so a piped input is empty but
            // not at end of file.
            case Stream::Pipe: return input ? inputPipe[0] : inputPipe[1];
        }
        return devNull;
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so 0, 1 and 2 survive the exec while
    // the O_CLOEXEC originals close.
    posix_spawn_file_actions_adddup2(&actions, fd_for(c.input, true), 0);
    posix_spawn_file_actions_adddup2(&actions, fd_for(c.output, false), 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, install.root().c_str());
    // Built from nothing rather than inherited, so the TERM of whoever runs the tests cannot reach
    // the TermUnset case.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + install.root()};
    if (c.term != nullptr) environment.push_back(std::string("TERM=") + c.term);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    // These pointers refer into the strings of environment, which must not grow or change from
    // here until the spawn.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = QVN_EDIT_BINARY;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    // While the test held this write end, drain could not see end of file on the pipe.
    close(errorPipe[1]);

    int status = wait_bounded(pid);
    std::string error = drain(errorPipe[0], 1000);
    std::string terminalGot = drain(master, 200);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // Closed before the assertions on the outcome, since a failing ASSERT returns from the test at
    // once.
    for (int fd : {master, slave, devNull, file, inputPipe[0], inputPipe[1], errorPipe[0]}) close(fd);

    ASSERT_NE(status, -1) << "the editor did not end; the terminal got: " << terminalGot;
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Must stop here when empty: find would give npos and size() - 1 would wrap to the same value,
    // so the one-line check below would pass.
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "not one line: " << error;
    EXPECT_NE(error.find("needs a terminal"), std::string::npos) << error;
    // The newline is not counted: 80 bytes of text pass, 81 fail.
    EXPECT_LE(error.size() - 1, 80u) << "wider than 80 columns: " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(terminalGot, "") << "bytes sent to the terminal";
    EXPECT_EQ(install.folder().read("output.txt"), "") << "bytes sent to standard output";
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the terminal's settings changed";
    EXPECT_EQ(install.save_bytes("quicksave.sav"), saveBefore);
}

INSTANTIATE_TEST_SUITE_P(Starts, TerminalRequiredTest, ::testing::ValuesIn(kCases), test::ParamName());

}  // namespace
}  // namespace qvn::test
