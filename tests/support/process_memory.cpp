// Process memory from /proc. See process_memory.h.
#include "support/process_memory.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace qvn::test {

ProcessMemory process_memory(pid_t pid) {
    ProcessMemory memory;
    // If the file cannot be opened the loop reads nothing and both fields keep -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kib = 0;
        // sscanf returns 1 only when the label matches and a number follows; the space in the
        // format also matches the tab.
        if (std::sscanf(line.c_str(), "VmData: %ld kB", &kib) == 1) memory.dataKiB = kib;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) memory.residentKiB = kib;
    }
    return memory;
}

}  // namespace qvn::test
