// The process's signals as the keyboard takes and gives them back: the
// actions of the signals that end the process are the editor's while it
// has the terminal, and as they were found once it has given it back, so
// no handler of the editor's runs in the exit's own work after that.
#include "host/posix/process_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/files.h"
#include "host/posix/positioned_io.h"
#include "support/common/temp_folder.h"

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

int syncReport = -1;  // the pipe the child's flush of the save reports to

int reporting_sync(int fd) {
    char byte = 'S';
    (void)!write(syncReport, &byte, 1);
    return fsync(fd);
}

// A signal that ends the run flushes the open save to disk before the
// process ends by it: run in a child, whose flush reports through a pipe.
TEST(ProcessSignalsTest, AnEndingSignalFlushesTheOpenSave) {
    test::TempFolder folder;
    folder.write("save/slot.sav", std::string(64, 'x'));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        syncReport = report[1];
        positionedIo.sync = reporting_sync;
        int error = 0;
        HostFile save = host_open_save((folder.path() + "/save/").c_str(), "slot.sav", &error);
        if (error != 0 || !is_open(save)) _exit(2);
        end_by_signal(SIGTERM);
    }
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    char byte = 0;
    EXPECT_EQ(read(report[0], &byte, 1), 1) << "the save was not flushed";
    close(report[0]);
}

}  // namespace
}  // namespace qvn
