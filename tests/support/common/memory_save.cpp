// A save in memory read as a host reads a file (see memory_save.h).
#include "support/common/memory_save.h"

#include <algorithm>
#include <cstring>

namespace qvn::test {

namespace {

int64_t read_memory(void* context, int64_t position, void* buffer, int64_t count) {
    MemorySave& save = *static_cast<MemorySave*>(context);
    // Tested before the count goes up: with cutAfterReads at 2, two reads see the full size and
    // the third sees the cut one. The initial -1 matches no count.
    if (save.reads == save.cutAfterReads) save.size = std::min(save.size, save.cutTo);
    ++save.reads;
    save.largestRead = std::max(save.largestRead, count);
    save.positions.push_back(position);
    save.lastFailure = 0;
    if (position < 0 || count < 0) return -1;
    int64_t end = std::min(position + count, save.size);
    // In a large file with failFrom at 100, a read of 50 bytes at 80 gives 20 and notes the error,
    // while one at 100 or 120 gives -1. The file's size is applied first, so a file that ends
    // before failFrom ends normally.
    if (end > save.failFrom) {
        end = std::max(save.failFrom, position);
        save.lastFailure = save.error;
        if (end == position) return -1;
    }
    if (end <= position) return 0;
    std::memcpy(buffer, save.data + position, static_cast<size_t>(end - position));
    return end - position;
}

int last_failure(void* context) { return static_cast<MemorySave*>(context)->lastFailure; }

}  // namespace

SaveReader memory_reader(MemorySave& save) { return {read_memory, last_failure, &save}; }

int scan_memory_in_windows(const unsigned char* data, int64_t size, ScanWindows windows, int* error,
                           MarkerSearch search) {
    MemorySave save;
    save.data = data;
    save.size = size;
    SaveReader reader = memory_reader(save);
    return scan_in_windows(reader, size, windows, error, search);
}

}  // namespace qvn::test
