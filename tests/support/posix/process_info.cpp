// A running process seen from /proc. See process_info.h.
#include "support/posix/process_info.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qvn::test {

namespace {

// Reads the files that /proc keeps for a process and turns their text into numbers, letters and
// paths. Each call opens them afresh, so an answer is a snapshot that may be out of date by the
// time it is used. A process that is gone shows as -1, 0, false or an empty string, not as an
// error. CPU time and the state of all threads are gathered by walking the task folder, where
// threads may come and go during the walk.
std::string proc_path(pid_t pid) { return "/proc/" + std::to_string(pid); }

// The fields of a stat file after the command name, which may hold blanks
// and parentheses: from the state letter on. Empty when unreadable.
std::string stat_fields(const std::string& path) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    // Searched from the end because the name may hold a ')' itself: "12 (a) b) S 1" gives "S 1".
    // The 2 skips the parenthesis and the blank after it.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return "";
    return line.substr(close + 2);
}

// Calls `each` with the path of every thread's folder; returns how many.
template <typename Each>
int for_each_thread(pid_t pid, Each each) {
    std::string tasks = proc_path(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    int count = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        each(tasks + "/" + entry->d_name);
        ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace

ProcessMemory process_memory(pid_t pid) {
    ProcessMemory memory;
    std::ifstream status(proc_path(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kib = 0;
        // A blank in the format matches any run of blanks and tabs; a line of another name
        // converts nothing and leaves the fields as they were.
        if (std::sscanf(line.c_str(), "VmData: %ld kB", &kib) == 1) memory.dataKiB = kib;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) memory.residentKiB = kib;
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1) memory.peakResidentKiB = kib;
    }
    return memory;
}

long long process_cpu_nanoseconds(pid_t pid) {
    // Per thread, the first number of schedstat is its time on a CPU in ns.
    long long total = 0;
    bool any = false;
    for_each_thread(pid, [&](const std::string& thread) {
        std::ifstream in(thread + "/schedstat");
        long long ns = 0;
        // A thread that ended since the folder was listed cannot be read and is left out of the
        // sum.
        if (in >> ns) {
            total += ns;
            any = true;
        }
    });
    if (any) return total;
    // Else utime + stime of the process, in clock ticks.
    std::istringstream fields(stat_fields(proc_path(pid) + "/stat"));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    // Counted as stat numbers its fields: the pid is 1, the name 2, and the state letter, where
    // this text begins, 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    if (utime < 0 || stime < 0) return -1;
    // At 100 ticks a second a tick is 10,000,000 ns, so 7 + 3 ticks give 100,000,000.
    return (utime + stime) * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

std::string descriptor_target(pid_t pid, int fd) {
    std::string link = proc_path(pid) + "/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink puts no zero at the end, so the length comes from its result.
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool holds_open(pid_t pid, const std::string& path) {
    char wanted[PATH_MAX];
    // The links in /proc hold resolved paths, so `path` is resolved before the comparison; a file
    // that does not exist gives false.
    if (::realpath(path.c_str(), wanted) == nullptr) return false;
    DIR* fds = ::opendir((proc_path(pid) + "/fd").c_str());
    if (fds == nullptr) return false;
    bool found = false;
    while (struct dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        if (descriptor_target(pid, std::atoi(entry->d_name)) == wanted) found = true;
    }
    ::closedir(fds);
    return found;
}

long long process_bytes_read(pid_t pid) {
    std::ifstream io(proc_path(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

char process_state(pid_t pid) {
    std::string fields = stat_fields(proc_path(pid) + "/stat");
    return fields.empty() ? 0 : fields[0];
}

long main_thread_system_call(pid_t pid) {
    std::ifstream call(proc_path(pid) + "/syscall");
    std::string first;
    // The file reads "running" for a thread in user space and starts with -1 for one blocked
    // outside a system call; neither begins with a digit.
    if (!(call >> first) || first.empty() || first[0] < '0' || first[0] > '9') return -1;
    return std::atol(first.c_str());
}

bool all_threads_in(pid_t pid, char state) {
    bool all = true;
    int seen = 0;
    for_each_thread(pid, [&](const std::string& thread) {
        std::string fields = stat_fields(thread + "/stat");
        if (fields.empty()) return;
        ++seen;
        if (fields[0] != state) all = false;
    });
    // Without the count, a process whose threads cannot be read would pass for one with all of
    // them in `state`.
    return all && seen > 0;
}

}  // namespace qvn::test
