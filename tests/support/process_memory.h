// What a running process holds in memory, read from /proc/<pid>/status: to
// show that a long run of edits allocates nothing.
#pragma once

#include <sys/types.h>

namespace qvn::test {

struct ProcessMemory {
    long dataKiB = -1;      // VmData: heap and private writable mappings
    long residentKiB = -1;  // VmRSS: pages in memory
};

// -1 fields when the process or the line is not there.
ProcessMemory process_memory(pid_t pid);

}  // namespace qvn::test
