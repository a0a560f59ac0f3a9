// The open save as the way out on a signal sees it: the file host keeps
// its descriptor to itself, and a signal that ends the process flushes the
// save to disk through this one call first.
#pragma once

namespace qvn {

// Flushes the open save to disk, if one is open, and forgets it, leaving
// closing it to the end of the process, which follows at once (so that a
// thread other than the one that reads and writes the save may call it,
// while that one is inside a read or a write of it). Async-signal-safe:
// only fsync.
void flush_open_save_from_signal();

}  // namespace qvn
