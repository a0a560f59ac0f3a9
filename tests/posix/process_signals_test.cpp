// The process's signals as the keyboard takes and gives them back: the
// actions of the signals that end the process are the editor's while it
// has the terminal, and as they were found once it has given it back, so
// no handler of the editor's runs in the exit's own work after that.
#include "host/posix/process_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace qvn {
namespace {

void own_handler(int) {}

void (*handler_of(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(ProcessSignalsTest, ActionsFoundComeBackWhenTheSignalsAreReleased) {
    struct sigaction own {};
    own.sa_handler = own_handler;
    sigemptyset(&own.sa_mask);
    const int signals[] = {SIGTERM, SIGUSR1, SIGSEGV};
    sigaction(SIGTERM, &own, nullptr);
    signal(SIGUSR1, SIG_IGN);
    void (*segv)(int) = handler_of(SIGSEGV);

    int fd = install_terminal_signals();
    ASSERT_GE(fd, 0);
    EXPECT_NE(handler_of(SIGTERM), own_handler);
    EXPECT_NE(handler_of(SIGUSR1), SIG_IGN);
    release_terminal_signals(fd);

    EXPECT_EQ(handler_of(SIGTERM), own_handler);
    EXPECT_EQ(handler_of(SIGUSR1), SIG_IGN);
    EXPECT_EQ(handler_of(SIGSEGV), segv);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_EQ(sigismember(&blocked, SIGTERM), 0);
    for (int s : signals) signal(s, SIG_DFL);
}

}  // namespace
}  // namespace qvn
