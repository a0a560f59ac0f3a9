// Faults under the file host's positioned reads and writes. See io_faults.h.
#include "support/posix/io_faults.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/posix/positioned_io.h"

namespace qvn::test {

namespace {

// Puts functions of its own in positionedIo that let a FaultState decide how much of a call goes
// on to pread or pwrite. Reads and writes have separate states, shared by whatever descriptors
// come through, and setting a fault starts its count of calls again at 0. Clearing puts the
// system's calls back and drops a waiting hook.
struct FaultState {
    IoFault fault;
    int calls = 0;
};

FaultState readState;
FaultState writeState;
void (*beforeWrite)() = nullptr;

// One call under `state`'s fault; `move(count)` does the real transfer of
// `count` bytes at `position`.
template <typename Move>
ssize_t faulty(FaultState& state, size_t count, off_t position, Move move) {
    const IoFault& f = state.fault;
    // Counted before the fault is chosen, so failed calls count as well; the first call is number
    // 0.
    int call = state.calls++;
    switch (f.kind) {
        case IoFault::Kind::None: return move(count);
        case IoFault::Kind::Short:
            return move(count < static_cast<size_t>(f.limit) ? count : static_cast<size_t>(f.limit));
        case IoFault::Kind::Interrupt:
            // Even numbers fail, so the first call is interrupted and a plain retry goes through.
            if (call % 2 == 0) {
                errno = EINTR;
                return -1;
            }
            return move(count);
        case IoFault::Kind::FailFrom: {
            int64_t from = position;
            int64_t to = position + static_cast<int64_t>(count);
            // With limit 100 and end 200, a write of 50 bytes at 80 moves 20; the next, at 100,
            // fails with `error`; one at 200 goes through whole.
            if (from >= f.limit && from < f.end) {
                errno = f.error;
                return -1;
            }
            if (from < f.limit && to > f.limit) return move(static_cast<size_t>(f.limit - from));
            return move(count);
        }
        case IoFault::Kind::FailAfterFirst:
            // With a limit of 0 even the first call fails.
            if (call == 0 && f.limit > 0) {
                return move(count < static_cast<size_t>(f.limit) ? count : static_cast<size_t>(f.limit));
            }
            errno = f.error;
            return -1;
    }
    return move(count);
}

ssize_t faulty_read(int fd, void* buffer, size_t count, off_t position) {
    return faulty(readState, count, position, [&](size_t n) { return ::pread(fd, buffer, n, position); });
}

ssize_t faulty_write(int fd, const void* buffer, size_t count, off_t position) {
    if (void (*hook)() = beforeWrite) {
        // Forgotten before it runs, so a write that the hook itself makes through the seam does
        // not call it again.
        beforeWrite = nullptr;
        hook();
    }
    return faulty(writeState, count, position, [&](size_t n) { return ::pwrite(fd, buffer, n, position); });
}

}  // namespace

void set_read_fault(const IoFault& fault) {
    readState = FaultState{fault, 0};
    positionedIo.read = faulty_read;
}

void set_write_fault(const IoFault& fault) {
    writeState = FaultState{fault, 0};
    positionedIo.write = faulty_write;
}

void before_next_write(void (*hook)()) {
    beforeWrite = hook;
    // The hook needs our function in place even when no write fault is set; kind None then passes
    // the write on. A fault set earlier stays, with its count.
    positionedIo.write = faulty_write;
}

void clear_io_faults() {
    beforeWrite = nullptr;
    readState = FaultState{};
    writeState = FaultState{};
    positionedIo.read = ::pread;
    positionedIo.write = ::pwrite;
}

int read_calls() { return readState.calls; }
int write_calls() { return writeState.calls; }

IoFault write_fault_from_environment() {
    IoFault fault;
    const char* hole = std::getenv("QVN_TEST_WRITE_HOLE");
    const char* failAfter = std::getenv("QVN_TEST_WRITE_FAIL_AFTER");
    long long start = 0;
    long long end = 0;
    // The hole wins when both variables are set. A text without both numbers, such as "100", falls
    // through to the other variable.
    if (hole != nullptr && std::sscanf(hole, "%lld:%lld", &start, &end) == 2) {
        fault.kind = IoFault::Kind::FailFrom;
        fault.limit = start;
        fault.end = end;
        fault.error = ENOSPC;
    } else if (failAfter != nullptr && std::sscanf(failAfter, "%lld", &start) == 1) {
        fault.kind = IoFault::Kind::FailAfterFirst;
        fault.limit = start;
        fault.error = EIO;
    }
    return fault;
}

}  // namespace qvn::test
