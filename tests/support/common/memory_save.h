// A save in memory read as a host reads a file (SaveReader, for the
// windowed scan), with the faults a host's reads meet: a read that fails
// from some position on, and the file cut short after some reads, as
// another program does while the editor scans it.
#pragma once

#include <cstdint>
#include <vector>

#include "savedata/scanner.h"

namespace qvn::test {

struct MemorySave {
    const unsigned char* data = nullptr;
    int64_t size = 0;              // the bytes the file holds now
    int64_t failFrom = INT64_MAX;  // a read that reaches this position stops there with `error`
    int error = 0;                 // (a read that starts there moves nothing and gives -1)
    int cutAfterReads = -1;        // after this many reads the file is cut to `cutTo` bytes
    int64_t cutTo = 0;
    int reads = 0;                   // reads so far
    int64_t largestRead = 0;         // the most bytes one read asked for
    std::vector<int64_t> positions;  // where each read began
    int lastFailure = 0;             // what stopped the last read; 0: none, or the end of the file
};

// Reads `save` as host_read_at and host_io_error read a file.
SaveReader memory_reader(MemorySave& save);

// The windowed scan of `size` bytes at `data`, read through memory_reader.
int scan_memory_in_windows(const unsigned char* data, int64_t size, ScanWindows windows, int* error,
                           MarkerSearch search = MarkerSearch::Vector);

}  // namespace qvn::test
