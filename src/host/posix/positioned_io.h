// The two system calls behind host_read_at and host_write_at, held where a
// test can replace them to make the file system behave as a busy or full
// one does: a short transfer, an interruption by a signal, a full disk after
// some bytes. The editor itself never changes them.
#pragma once

#include <sys/types.h>

namespace qvn {

struct PositionedIo {
    ssize_t (*read)(int fd, void* buffer, size_t count, off_t position);
    ssize_t (*write)(int fd, const void* buffer, size_t count, off_t position);
};

// pread and pwrite, unless a test has put others in their place.
extern PositionedIo positionedIo;

}  // namespace qvn
