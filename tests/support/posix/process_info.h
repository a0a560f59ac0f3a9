// What /proc tells of a running process: its memory (to show that a long
// run of edits allocates nothing, and the peak of a scan), its CPU time
// (to show that an idle editor costs nothing), the bytes it has read (to
// show what a start-up reads), its open descriptors, and the states of its
// threads (to tell when it sleeps, is stopped, or has ended).
#pragma once

#include <sys/types.h>

#include <string>

namespace qvn::test {

struct ProcessMemory {
    long dataKiB = -1;          // VmData: heap and private writable mappings
    long residentKiB = -1;      // VmRSS: pages in memory
    long peakResidentKiB = -1;  // VmHWM: the most pages in memory so far
};

// -1 fields when the process or the line is not there.
ProcessMemory process_memory(pid_t pid);

// CPU time the process has used so far, all its threads, in nanoseconds;
// -1 when it cannot be read.
long long process_cpu_nanoseconds(pid_t pid);

// Bytes the process has read through read calls so far (rchar of its io
// file); -1 when it cannot be read.
long long process_bytes_read(pid_t pid);

// The state letter of the process ('R', 'S', 'T', 'Z', ...), or 0 when it
// cannot be read.
char process_state(pid_t pid);

// What descriptor `fd` of the process is open on (the target of its link
// in /proc: a path, or "pipe:[...]" and the like); "" when it is not open.
std::string descriptor_target(pid_t pid, int fd);
// Whether the process holds the file `path` open (by its real path).
bool holds_open(pid_t pid, const std::string& path);

// The number of the system call that the process's main thread is inside
// now (1, write, for one blocked writing to a terminal that has stopped
// reading); -1 when it runs in user space or cannot be read.
long main_thread_system_call(pid_t pid);

// Every thread of the process is in `state` ('S': asleep, 'T': stopped);
// false when none can be read.
bool all_threads_in(pid_t pid, char state);

}  // namespace qvn::test
