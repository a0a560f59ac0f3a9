// The save that is open for writing, known to the host so that a console
// event that ends the process (the window closed, log-off) can still flush
// it to disk.
#pragma once

namespace qvn {

void note_open_save(void* handle);
void forget_open_save(void* handle);

// Flushes the open save to disk, if one is open. Safe from any thread.
void flush_open_save();

}  // namespace qvn
