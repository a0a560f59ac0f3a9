// The open save's descriptor, kept where a signal handler can reach it.
#include "host/posix/open_save_fd.h"

#include <unistd.h>

namespace qvn {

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

}  // namespace qvn
