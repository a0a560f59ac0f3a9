// The benchmarks' files. See bench_data.h.
#include "bench_data.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace qvn::bench {

namespace fs = std::filesystem;

namespace {

// The generated files are kept for the run, but not all at once: before a
// new one is written, the ones asked for least recently go while the
// folder would hold more than this (the adversarial floods alone would
// fill many GiB of disk and page cache). One that is asked for again is
// written again.
constexpr int64_t kKeptBytes = int64_t{3} << 30;

// The record of one generated file. The size is that of the bytes written, so the total can be
// reckoned without asking the file system.
struct Written {
    std::string path;
    int64_t size;
    uint64_t lastAsked;
};

std::string folder;
std::map<std::string, Written> written;  // by name
// A counter rather than a clock: every request takes the next number, so no two entries tie and
// the smallest is the least recently asked for.
uint64_t asked = 0;

// Called before the write, so the count starts with the new file's size. With files of 512 MiB,
// five kept plus a new one make exactly 3 GiB and all stay; with six kept, the sum is 3.5 GiB and
// the oldest goes. A file larger than the limit empties the map and is still written.
void make_room(int64_t size) {
    int64_t kept = size;
    for (const auto& [name, w] : written) kept += w.size;
    while (kept > kKeptBytes && !written.empty()) {
        auto oldest = written.begin();
        for (auto i = written.begin(); i != written.end(); ++i) {
            if (i->second.lastAsked < oldest->second.lastAsked) oldest = i;
        }
        ::unlink(oldest->second.path.c_str());
        kept -= oldest->second.size;
        // Erasing the entry makes data_file write the file again on the next request. A path
        // handed out earlier no longer leads to a file then, so a benchmark asks for its path anew
        // in each round.
        written.erase(oldest);
    }
}

// Whole MiB are shortened, so 67108864 gives "64M", while 1000 stays "1000".
std::string size_name(int64_t size) {
    if (size % kMiB == 0) return std::to_string(size / kMiB) + "M";
    return std::to_string(size);
}

}  // namespace

bool set_data_folder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    // Made absolute so that the paths, and TMPDIR for child processes, hold whatever the working
    // directory is.
    folder = fs::absolute(path).string();
    // The test support makes its temporary installations below TMPDIR.
    setenv("TMPDIR", folder.c_str(), 1);
    return true;
}

const std::string& data_folder() { return folder; }

void remove_data_folder() {
    // Without a folder set there is nothing to remove.
    if (folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    written.clear();
}

// The name alone is the key: every parameter that changes the bytes must be part of it, or a
// request would get another variant's file. set_data_folder must have succeeded before.
std::string data_file(const std::string& name, const std::function<savegen::Bytes()>& make) {
    auto known = written.find(name);
    if (known != written.end()) {
        known->second.lastAsked = ++asked;
        return known->second.path;
    }
    std::string path = folder + "/" + name;
    // Generated before room is made, because the size is known only now.
    savegen::Bytes bytes = make();
    make_room(static_cast<int64_t>(bytes.size()));
    if (!savegen::write_file(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // Ending the run here means callers never get the path of a file that failed to be
        // written.
        std::exit(1);
    }
    written[name] = {path, static_cast<int64_t>(bytes.size()), ++asked};
    return path;
}

// The scan benchmarks expect to find exactly these 40 characters, so the two numbers must change
// together.
std::string typical_save_file(int64_t size) {
    return data_file("typical-" + size_name(size) + ".sav",
                     [size] { return savegen::generate(savegen::typical_save(40, true, size, 7)).bytes; });
}

std::string record_flood_file(int64_t size) {
    return data_file("record-flood-" + size_name(size) + ".sav", [size] { return savegen::record_flood(size); });
}

std::string c_flood_file(int64_t size) {
    return data_file("c-flood-" + size_name(size) + ".sav", [size] { return savegen::c_flood(size); });
}

std::string anchor_flood_file(int64_t size) {
    return data_file("anchor-flood-" + size_name(size) + ".sav", [size] { return savegen::anchor_flood(size); });
}

std::string character_then_record_flood_file(int64_t size) {
    return data_file("character-then-record-flood-" + size_name(size) + ".sav",
                     [size] { return savegen::character_then_record_flood(size); });
}

std::string bare_anchor_flood_file(int64_t size) {
    return data_file("bare-anchor-flood-" + size_name(size) + ".sav",
                     [size] { return savegen::bare_anchor_flood(size); });
}

std::string near_miss_flood_file(savegen::NearMiss which, int broken, int64_t size) {
    std::string name = "near-miss-" + std::to_string(static_cast<int>(which)) + "-" + std::to_string(broken) + "-" +
                       size_name(size) + ".sav";
    return data_file(name, [which, broken, size] { return savegen::near_miss_flood(which, broken, size); });
}

std::string spaced_probe_flood_file(int64_t size) {
    return data_file("spaced-probe-flood-" + size_name(size) + ".sav",
                     [size] { return savegen::spaced_probe_flood(size); });
}

std::string anchor_probe_flood_file(int64_t size, bool waiting) {
    // The extra "waiting-" keeps the two variants of one size apart.
    return data_file(std::string("anchor-probe-flood-") + (waiting ? "waiting-" : "") + size_name(size) + ".sav",
                     [size, waiting] { return savegen::anchor_probe_flood(size, waiting); });
}

std::string records_then_anchor_file(int64_t size) {
    return data_file("records-then-anchor-" + size_name(size) + ".sav",
                     [size] { return savegen::records_then_anchor(size); });
}

std::string anchors_without_records_file(int64_t size) {
    return data_file("anchors-without-records-" + size_name(size) + ".sav",
                     [size] { return savegen::anchors_without_records(size); });
}

// Gives -1 when the file cannot be examined.
int64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool warm_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> chunk(1 << 20);
    ssize_t n;
    while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) {
    }
    ::close(fd);
    // Zero means the end was reached; a read error leaves -1.
    return n == 0;
}

}  // namespace qvn::bench

namespace qvn::bench {

bool evict_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Written pages must reach the disk first, as DONTNEED leaves dirty ones cached. An empty file
    // fails here, since it cannot be mapped.
    bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0 && ::fdatasync(fd) == 0 &&
              ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (ok) {
        size_t length = static_cast<size_t>(st.st_size);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            long page = ::sysconf(_SC_PAGESIZE);
            // One byte for each page, rounded up: 4097 bytes on 4096-byte pages need two.
            std::vector<unsigned char> resident((length + static_cast<size_t>(page) - 1) / static_cast<size_t>(page));
            ok = ::mincore(map, length, resident.data()) == 0;
            size_t cached = 0;
            // Only the lowest bit of each byte tells whether the page is resident.
            for (unsigned char r : resident) cached += r & 1;
            // Of 65536 pages, 3276 may stay (65520 after the multiplication), but not 3277
            // (65540).
            ok = ok && cached * 20 <= resident.size();
            ::munmap(map, length);
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace qvn::bench
