// Faults of the file system under the file host's positioned reads and
// writes, put in through the host's seam (host/posix/positioned_io.h): a
// busy system's short transfers and interruptions by signals, a full disk
// where a write must allocate, a failing read. Each fault applies to every
// file the host reads (or writes) until cleared.
#pragma once

#include <cstdint>

namespace qvn::test {

struct IoFault {
    enum class Kind {
        None,
        Short,           // each call moves at most `limit` bytes
        Interrupt,       // every other call fails with EINTR before moving a byte
        FailFrom,        // bytes from position `limit` up to `end` cannot be moved: a call
                         // that reaches them stops short before them, one that starts on
                         // them fails with `error` (ENOSPC: a hole on a full disk)
        FailAfterFirst,  // the first call moves at most `limit` bytes, every later one
                         // fails with `error` (nothing can be put back)
    };
    Kind kind = Kind::None;
    int64_t limit = 0;
    int64_t end = INT64_MAX;
    int error = 0;
};

void set_read_fault(const IoFault& fault);
void set_write_fault(const IoFault& fault);
// Runs `hook` once, just before the next write reaches the file (another
// program acting between the editor's last look at the save and its
// write). Cleared with the faults.
void before_next_write(void (*hook)());
// Both back to pread and pwrite.
void clear_io_faults();

// How many calls of each kind reached the seam since the last set or clear.
int read_calls();
int write_calls();

// The write fault that the environment asks for: QVN_TEST_WRITE_HOLE=
// "<start>:<end>", FailFrom [start, end) with ENOSPC (a hole on a full
// disk); QVN_TEST_WRITE_FAIL_AFTER="<bytes>", FailAfterFirst with EIO (a
// write that fails part way, and so does the put-back). None without them.
IoFault write_fault_from_environment();

}  // namespace qvn::test
