// The system calls behind host_read_at, host_write_at and the flush at
// host_close, held where a test can replace them to make the file system
// behave as a busy or full one does (a short transfer, an interruption by a
// signal, a full disk after some bytes) or count them. The editor itself
// never changes them.
#pragma once

#include <sys/types.h>

namespace qvn {

struct PositionedIo {
    ssize_t (*read)(int fd, void* buffer, size_t count, off_t position);
    ssize_t (*write)(int fd, const void* buffer, size_t count, off_t position);
    int (*sync)(int fd);  // the flush of host_close
};

// pread, pwrite and fsync, unless a test has put others in their place.
extern PositionedIo positionedIo;

}  // namespace qvn
