// Scan throughput: from an open save in the page cache to the sorted
// character table, against one plain pass over the same bytes in the same
// process (a read of the file into a buffer and a memchr for a byte that
// does not occur in it). Also the reference byte-by-byte walk of the tests
// on a small record flood, and the scan's cost per MiB as the file grows.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "host/files.h"
#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/scan_oracle.h"

namespace qvn::bench {

namespace {

using MakeFile = std::function<std::string()>;

// The scan as the editor runs it once the save is open: map, scan, unmap,
// sort the names.
void scan_open_save(benchmark::State& state, const MakeFile& make, int expected) {
    std::string path = make();
    if (!warm_file(path)) {
        state.SkipWithError("cannot read the save");
        return;
    }
    std::string folder = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);
    int error = 0;
    HostFile file = host_open_save(folder.c_str(), name.c_str(), &error);
    if (!is_open(file)) {
        state.SkipWithError("cannot open the save");
        return;
    }
    int64_t size = 0;
    int count = -1;
    for (auto _ : state) {
        const unsigned char* data = host_map_file(file, &size);
        count = scan_buffer(data, size);
        host_unmap_file(data, size);
        sort_characters(count);
        benchmark::DoNotOptimize(characters.names[0][0]);
    }
    host_close(file);
    if (count != expected) {
        state.SkipWithError(("found " + std::to_string(count) + " characters, not " + std::to_string(expected)).c_str());
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["MiB"] = static_cast<double>(size) / static_cast<double>(kMiB);
    state.counters["characters"] = count;
}

// The byte of least occurrence in `bytes` (one that does not occur, where
// there is one), so that a memchr for it reads every byte.
int rarest_byte(const std::vector<unsigned char>& bytes, int64_t* occurrences) {
    std::vector<int64_t> histogram(256, 0);
    for (unsigned char b : bytes) ++histogram[b];
    int rarest = 0;
    for (int b = 1; b < 256; ++b) {
        if (histogram[b] < histogram[rarest]) rarest = b;
    }
    *occurrences = histogram[rarest];
    return rarest;
}

// One plain pass: pread of the whole file into a buffer, memchr through it.
void read_and_memchr(benchmark::State& state, const MakeFile& make) {
    std::string path = make();
    int64_t size = file_size(path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || size <= 0) {
        if (fd >= 0) ::close(fd);
        state.SkipWithError("cannot open the save");
        return;
    }
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    int64_t got = 0;
    for (ssize_t n; got < size && (n = ::pread(fd, buffer.data() + got, size - got, got)) > 0;) got += n;
    int64_t occurrences = 0;
    int absent = rarest_byte(buffer, &occurrences);
    if (occurrences != 0) {
        ::close(fd);
        state.SkipWithError("every byte value occurs in the file");
        return;
    }
    for (auto _ : state) {
        int64_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd, buffer.data() + done, static_cast<size_t>(size - done), done);
            if (n <= 0) break;
            done += n;
        }
        const void* hit = std::memchr(buffer.data(), absent, static_cast<size_t>(done));
        benchmark::DoNotOptimize(hit);
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["MiB"] = static_cast<double>(size) / static_cast<double>(kMiB);
}

// The bytes in memory, for the comparison with the reference walk.
const savegen::Bytes& small_record_flood() {
    static const savegen::Bytes bytes = savegen::record_flood(kMiB);
    return bytes;
}

void scan_in_memory(benchmark::State& state) {
    const savegen::Bytes& bytes = small_record_flood();
    int count = -1;
    for (auto _ : state) {
        count = scan_buffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        sort_characters(count);
        benchmark::DoNotOptimize(characters.count);
    }
    if (count != 0) state.SkipWithError("the record flood has no character");
}

void reference_walk(benchmark::State& state) {
    const savegen::Bytes& bytes = small_record_flood();
    size_t found = 1;
    for (auto _ : state) {
        found = oracle::oracle_scan(bytes.data(), static_cast<int64_t>(bytes.size())).size();
        benchmark::DoNotOptimize(found);
    }
    if (found != 0) state.SkipWithError("the record flood has no character");
}

struct ScanCase {
    const char* name;   // of the benchmarks
    const char* shown;  // in the table
    MakeFile make;
    int expected;       // characters the scan finds
    double goal;        // scan time / pass time at most
};

void register_pair(const ScanCase& c, std::vector<TableRow>& rows) {
    std::string scan = std::string("scan/") + c.name;
    std::string pass = std::string("read+memchr/") + c.name;
    MakeFile make = c.make;
    int expected = c.expected;
    benchmark::RegisterBenchmark(scan.c_str(), [make, expected](benchmark::State& s) {
        scan_open_save(s, make, expected);
    })->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
    benchmark::RegisterBenchmark(pass.c_str(), [make](benchmark::State& s) {
        read_and_memchr(s, make);
    })->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
    rows.push_back({std::string("Scan, ") + c.shown, "ms", time_of(scan, 1e-3), time_of(pass, 1e-3),
                    "read + memchr", c.goal});
}

}  // namespace

void register_scan_benchmarks(std::vector<TableRow>& rows) {
    const ScanCase cases[] = {
        {"typical-8M", "typical save, 8 MiB, 40 characters", [] { return typical_save_file(8 * kMiB); }, 40, 2},
        {"record-flood-64M", "record flood, 64 MiB", [] { return record_flood_file(64 * kMiB); }, 0, 4},
        {"c-flood-64M", "\"C\" flood, 64 MiB", [] { return c_flood_file(64 * kMiB); }, 0, 4},
        {"anchor-flood-64M", "anchor flood, 64 MiB", [] { return anchor_flood_file(64 * kMiB); }, 1, 4},
    };
    for (const ScanCase& c : cases) register_pair(c, rows);

    benchmark::RegisterBenchmark("scan-in-memory/record-flood-1M", scan_in_memory)
        ->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
    benchmark::RegisterBenchmark("reference-walk/record-flood-1M", reference_walk)
        ->Unit(benchmark::kMillisecond)->Iterations(1);
    rows.push_back({"Reference byte-by-byte walk, record flood, 1 MiB", "ms",
                    time_of("reference-walk/record-flood-1M", 1e-3), time_of("scan-in-memory/record-flood-1M", 1e-3),
                    "the scan of the same bytes", 0});

    // Growth: the cost per MiB at each size, against that at 16 MiB.
    const int64_t sizes[] = {16, 32, 64, 128};
    for (int64_t mib : sizes) {
        std::string name = "record-flood-" + std::to_string(mib) + "M";
        if (mib != 64) {  // the 64 MiB scan is registered above
            benchmark::RegisterBenchmark(("scan/" + name).c_str(), [mib](benchmark::State& s) {
                scan_open_save(s, [mib] { return record_flood_file(mib * kMiB); }, 0);
            })->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
        }
        rows.push_back({"Scan cost per MiB, record flood, " + std::to_string(mib) + " MiB", "µs/MiB",
                        time_of("scan/" + name, 1e-6, "MiB"), time_of("scan/record-flood-16M", 1e-6, "MiB"),
                        "at 16 MiB", 1.5});
    }
}

}  // namespace qvn::bench
