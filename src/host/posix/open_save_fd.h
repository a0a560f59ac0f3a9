// The save that is open for reading and writing, as far as the signal
// handlers need to know it: a signal that ends the process still flushes the
// save to disk and closes it first.
#pragma once

#include <atomic>

namespace qvn {

// The open save's file descriptor, or -1 when none is open. The file host
// stores it when it opens the save and clears it before it closes it.
extern std::atomic<int> openSaveFd;

// Flushes the open save to disk and closes it, if one is open.
// Async-signal-safe: only fsync and close.
void close_open_save_from_signal();

// Flushes the open save to disk, if one is open, and leaves closing it to
// the end of the process, which follows at once: for a thread other than
// the one that reads and writes the save, which may be inside a read or a
// write of it at this moment. Async-signal-safe: only fsync.
void flush_open_save_from_signal();

}  // namespace qvn
