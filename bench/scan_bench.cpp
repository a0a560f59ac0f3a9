// Scan throughput: from an open save in the page cache to the sorted
// character table, the way the editor does it (host_scan_file, then the
// sort), against the real limits of reading the same bytes, measured in the
// same rounds:
//  - mmap + memchr: the file mapped as the scan maps it, a memchr for a byte
//    that does not occur in it (so every byte is read), the mapping dropped:
//    the scanner's own access method with the least work on the bytes;
//  - pread + memchr: the file read in 128 KiB pieces into one buffer that
//    stays in the cache, a memchr over each piece: the limit of a scan that
//    copies the file.
// The mapped pass is the row's limit, the copying pass is shown beside it.
// Each repetition of a case is one round in which the scan and both passes
// take turns, so that what else the machine does meets them alike; the
// rounds of all the cases are run in passes (see register_rounds). The
// table takes the least of a case's rounds for each side: on a shared
// machine noise only adds time, so the least of interleaved rounds is the
// cost of the work itself; the median and the greatest stand beside it.
// The windowed scan, as a host that maps no files has it (reads of 64 KiB
// through host_read_at), against reading the file in the same blocks with
// a memchr over each, in rounds of the same kind. Also the scan of a file
// that is not cached against `cat` of it, the reference byte-by-byte walk
// of the tests on a small record flood, and the scan's cost per MiB as a
// typical save grows from 16 MiB to 1 GiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "host/files.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/common/scan_oracle.h"

extern char** environ;

namespace qvn::bench {

namespace {

using MakeFile = std::function<std::string()>;

HostFile open_save(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);
    int error = 0;
    return host_open_save(folder.c_str(), name.c_str(), &error);
}

// The scan as the editor runs it once the save is open.
int scan_and_sort(HostFile file) {
    int error = 0;
    int count = host_scan_file(
        file, [](const unsigned char* data, int64_t size) { return scan_buffer(data, size); }, &error);
    if (count > 0) sort_characters(count);
    benchmark::DoNotOptimize(characters.names[0][0]);
    return count;
}

bool check_count(benchmark::State& state, int count, int expected) {
    if (count == expected) return true;
    state.SkipWithError(("found " + std::to_string(count) + " characters, not " + std::to_string(expected)).c_str());
    return false;
}

void count_bytes(benchmark::State& state, int64_t size) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["MiB"] = static_cast<double>(size) / static_cast<double>(kMiB);
}

// A byte value that does not occur in the bytes, or -1.
int absent_byte(const unsigned char* data, int64_t size) {
    std::vector<int64_t> histogram(256, 0);
    for (int64_t i = 0; i < size; ++i) ++histogram[data[i]];
    for (int b = 0; b < 256; ++b) {
        if (histogram[b] == 0) return b;
    }
    return -1;
}

struct PlainFile {
    int fd = -1;
    int64_t size = 0;
    int absent = -1;
};

// Opens the warm file and finds a byte that does not occur in it.
bool open_plain(benchmark::State& state, const std::string& path, PlainFile& f) {
    f.size = file_size(path);
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = f.fd >= 0 && f.size > 0 ? ::mmap(nullptr, static_cast<size_t>(f.size), PROT_READ, MAP_PRIVATE, f.fd, 0)
                                        : MAP_FAILED;
    if (map == MAP_FAILED) {
        if (f.fd >= 0) ::close(f.fd);
        state.SkipWithError("cannot map the file");
        return false;
    }
    static std::map<std::string, int> absent;  // the files do not change during the run
    auto known = absent.find(path);
    f.absent = known != absent.end() ? known->second : absent_byte(static_cast<const unsigned char*>(map), f.size);
    absent[path] = f.absent;
    ::munmap(map, static_cast<size_t>(f.size));
    if (f.absent < 0) {
        ::close(f.fd);
        state.SkipWithError("every byte value occurs in the file");
        return false;
    }
    return true;
}

double thread_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool mapped_pass(const PlainFile& f) {
    size_t length = static_cast<size_t>(f.size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, f.fd, 0);
    if (map == MAP_FAILED) return false;
    const void* hit = std::memchr(map, f.absent, length);
    benchmark::DoNotOptimize(hit);
    ::munmap(map, length);
    return true;
}

constexpr size_t kPiece = 128 * 1024;

// The file read with pread in pieces of the buffer's size, one after
// another, a memchr over each.
bool copying_pass(const PlainFile& f, std::vector<unsigned char>& piece) {
    int64_t done = 0;
    while (done < f.size) {
        size_t want = static_cast<size_t>(std::min<int64_t>(f.size - done, static_cast<int64_t>(piece.size())));
        ssize_t n = ::pread(f.fd, piece.data(), want, done);
        if (n <= 0) return false;
        const void* hit = std::memchr(piece.data(), f.absent, static_cast<size_t>(n));
        benchmark::DoNotOptimize(hit);
        done += n;
    }
    return true;
}

// A round's files: the save made, warmed, opened plain for the passes and
// as the editor opens it; false, with the benchmark skipped, when it cannot be.
bool open_round(benchmark::State& state, const MakeFile& make, PlainFile& f, HostFile& file) {
    std::string path = make();
    if (!warm_file(path) || !open_plain(state, path, f)) {
        if (!state.error_occurred()) state.SkipWithError("cannot read the save");
        return false;
    }
    file = open_save(path);
    if (!is_open(file)) {
        ::close(f.fd);
        state.SkipWithError("cannot open the save");
        return false;
    }
    return true;
}

// Closes a round's files; false, with the benchmark skipped, when a pass
// failed or the scan found other than `expected` characters.
bool close_round(benchmark::State& state, PlainFile& f, HostFile file, bool passesRead, int count, int expected) {
    host_close(file);
    ::close(f.fd);
    if (!passesRead) {
        state.SkipWithError("cannot read the file");
        return false;
    }
    return check_count(state, count, expected);
}

// One round: the scan, the mapped pass and the copying pass in turn, each
// iteration once each; counters: the CPU milliseconds of each per iteration.
void scan_round(benchmark::State& state, const MakeFile& make, int expected) {
    PlainFile f;
    HostFile file;
    if (!open_round(state, make, f, file)) return;
    std::vector<unsigned char> piece(kPiece);
    double spent[3] = {0, 0, 0};
    int count = -1;
    bool ok = true;
    for (auto _ : state) {
        double t0 = thread_cpu_seconds();
        count = scan_and_sort(file);
        double t1 = thread_cpu_seconds();
        ok = mapped_pass(f) && ok;
        double t2 = thread_cpu_seconds();
        ok = copying_pass(f, piece) && ok;
        double t3 = thread_cpu_seconds();
        spent[0] += t1 - t0;
        spent[1] += t2 - t1;
        spent[2] += t3 - t2;
    }
    if (!close_round(state, f, file, ok, count, expected)) return;
    double n = static_cast<double>(state.iterations());
    state.counters["scan ms"] = 1e3 * spent[0] / n;
    state.counters["mmap ms"] = 1e3 * spent[1] / n;
    state.counters["pread ms"] = 1e3 * spent[2] / n;
    state.counters["scan/mmap"] = spent[1] > 0 ? spent[0] / spent[1] : 0;
    state.counters["MiB"] = static_cast<double>(f.size) / static_cast<double>(kMiB);
    state.counters["characters"] = count;
}

// host_scan_file of a host that maps no files: the scan reads the save in
// windows through host_read_at, as on DOS.
int map_nothing(HostFile, FileScanFn, int* error) {
    *error = kErrorCannotMap;
    return -1;
}

// One round of the windowed scan: the scan (with the sort) and the copying
// pass in its blocks of kScanReadLimit bytes in turn, the limit of a scan
// that reads the file in such blocks; counters: the CPU milliseconds of
// each per iteration.
void windowed_round(benchmark::State& state, const MakeFile& make, int expected) {
    PlainFile f;
    HostFile file;
    if (!open_round(state, make, f, file)) return;
    std::vector<unsigned char> block(static_cast<size_t>(kScanReadLimit));  // the windowed scan's reads
    double spent[2] = {0, 0};
    int count = -1;
    bool ok = true;
    for (auto _ : state) {
        double t0 = thread_cpu_seconds();
        int error = 0;
        count = scan_open_save(file, f.size, map_nothing, &error);
        if (count > 0) sort_characters(count);
        benchmark::DoNotOptimize(characters.names[0][0]);
        double t1 = thread_cpu_seconds();
        ok = copying_pass(f, block) && ok;
        double t2 = thread_cpu_seconds();
        spent[0] += t1 - t0;
        spent[1] += t2 - t1;
    }
    if (!close_round(state, f, file, ok, count, expected)) return;
    double n = static_cast<double>(state.iterations());
    state.counters["windowed ms"] = 1e3 * spent[0] / n;
    state.counters["blocks ms"] = 1e3 * spent[1] / n;
    state.counters["MiB"] = static_cast<double>(f.size) / static_cast<double>(kMiB);
    state.counters["characters"] = count;
}

// Cold: before every iteration (outside the timing) the file, and only it,
// is dropped from the page cache. False, with the benchmark skipped, when
// it cannot be.
bool dropped_from_cache(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    bool evicted = evict_file(path);
    state.ResumeTiming();
    if (!evicted) state.SkipWithError("cannot drop the file from the page cache");
    return evicted;
}

void scan_cold(benchmark::State& state, const MakeFile& make, int expected) {
    std::string path = make();
    int count = -1;
    for (auto _ : state) {
        if (!dropped_from_cache(state, path)) return;
        HostFile file = open_save(path);
        count = is_open(file) ? scan_and_sort(file) : -1;
        host_close(file);
    }
    if (!check_count(state, count, expected)) return;
    count_bytes(state, file_size(path));
}

void cat_cold(benchmark::State& state, const MakeFile& make) {
    std::string path = make();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    bool ok = true;
    for (auto _ : state) {
        if (!dropped_from_cache(state, path)) break;
        char cat[] = "cat";
        char* argv[] = {cat, path.data(), nullptr};
        pid_t pid = -1;
        int status = 0;
        ok = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0 && ::waitpid(pid, &status, 0) == pid &&
             WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) break;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) state.SkipWithError("cat failed");
    count_bytes(state, file_size(path));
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
    std::string name;   // of the benchmark
    std::string shown;  // in the table
    MakeFile make;
    int expected;  // characters the scan finds
    double goal;   // scan time / the faster pass at most
};

constexpr int kRounds = 11;

using RoundFn = void (*)(benchmark::State& state, const MakeFile& make, int expected);

struct PendingRound {
    std::string name;
    MakeFile make;
    int expected;
    RoundFn run;
};
std::vector<PendingRound> pendingRounds;

// A case's rounds are registered by register_rounds, once all are known.
void register_round(const std::string& benchmarkName, const MakeFile& make, int expected, RoundFn run = scan_round) {
    pendingRounds.push_back({benchmarkName, make, expected, run});
}

// The rounds in kRounds passes over every case, one round of each case a
// pass, so that a case's rounds lie minutes apart. On a shared machine the
// scan, bound by the processor, can run twice as slowly for seconds or
// minutes while the passes, bound by memory, slow down far less: with its
// rounds in a row, a case met by such a stretch would have it in every
// round; spread out, some rounds of each case fall outside it.
void register_rounds() {
    for (int pass = 0; pass < kRounds; ++pass) {
        for (const PendingRound& r : pendingRounds) {
            benchmark::RegisterBenchmark(r.name.c_str(), [r](benchmark::State& s) { r.run(s, r.make, r.expected); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
    pendingRounds.clear();
}

void register_case(const ScanCase& c, std::vector<TableRow>& rows) {
    std::string round = "scan/" + c.name;
    register_round(round, c.make, c.expected);
    rows.push_back({"Scan, " + c.shown, "ms", least_of(counter_of(round, "scan ms")),
                    least_of(counter_of(round, "mmap ms")), "mmap + memchr", c.goal});
}

}  // namespace

void register_scan_benchmarks(std::vector<TableRow>& rows) {
    const ScanCase cases[] = {
        {"typical-8M", "typical save, 8 MiB, 40 characters", [] { return typical_save_file(8 * kMiB); }, 40, 1.5},
        {"record-flood-64M", "record flood, 64 MiB", [] { return record_flood_file(64 * kMiB); }, 0, 3},
        {"c-flood-64M", "\"C\" flood, 64 MiB", [] { return c_flood_file(64 * kMiB); }, 0, 3},
        {"anchor-flood-64M", "anchor flood, 64 MiB", [] { return anchor_flood_file(64 * kMiB); }, 1, 3},
        {"character-then-record-flood-64M", "one character, then a record flood, 64 MiB",
         [] { return character_then_record_flood_file(64 * kMiB); }, 1, 3},
        {"bare-anchor-flood-64M", "\"Current Attributes\" flood without \"Modifiers\", 64 MiB",
         [] { return bare_anchor_flood_file(64 * kMiB); }, 0, 3},
    };
    for (const ScanCase& c : cases) register_case(c, rows);
    // The same rounds' copying pass beside the scan, without a goal: the
    // mapped scan needs no copy, so this says nothing about a limit.
    for (const ScanCase& c : cases) {
        std::string round = "scan/" + c.name;
        rows.push_back({"Scan, " + c.shown, "ms", least_of(counter_of(round, "scan ms")),
                        least_of(counter_of(round, "pread ms")), "pread in 128 KiB pieces + memchr", 0});
    }

    // The windowed scan of a host that maps no files, in its reads of
    // kScanReadLimit bytes, against reading the file in the same blocks.
    for (int64_t mib : {8, 64}) {
        std::string round = "scan-windowed/typical-" + std::to_string(mib) + "M";
        register_round(
            round, [mib] { return typical_save_file(mib * kMiB); }, 40, windowed_round);
        rows.push_back(
            {"Windowed scan (a host that maps nothing), typical save, " + std::to_string(mib) + " MiB, 40 characters",
             "ms", least_of(counter_of(round, "windowed ms")), least_of(counter_of(round, "blocks ms")),
             "pread in the same 64 KiB blocks + memchr", 2});
    }

    // The worst cases: the four patterns, then every near miss, each at
    // 64 MiB and 512 MiB.
    std::vector<ScanCase> worst;
    for (int64_t mib : {64, 512}) {
        int64_t size = mib * kMiB;
        std::string at = std::to_string(mib) + "M";
        std::string shownSize = ", " + std::to_string(mib) + " MiB";
        worst.push_back({"spaced-probe-" + at,
                         "\"Cx_\" (a 'C' and a record's '_' 8 bytes on, every 3 bytes)" + shownSize,
                         [size] { return spaced_probe_flood_file(size); }, 2, 3});
        worst.push_back(
            {"anchor-probe-forwards-" + at,
             "\"CsxM\" (an anchor's 'C', 's' and 'M' of \"Modifiers\", every 4 bytes), forwards" + shownSize,
             [size] { return anchor_probe_flood_file(size, true); }, 2, 3});
        worst.push_back({"anchor-probe-backwards-" + at, "\"CsxM\", backwards (no anchor)" + shownSize,
                         [size] { return anchor_probe_flood_file(size, false); }, 0, 3});
        worst.push_back({"records-then-anchor-" + at, "records to the end, then the one anchor" + shownSize,
                         [size] { return records_then_anchor_file(size); }, 100, 3});
        worst.push_back({"anchors-without-records-" + at, "qualifying anchors every 179 bytes, no record" + shownSize,
                         [size] { return anchors_without_records_file(size); }, 0, 3});
        const struct {
            savegen::NearMiss kind;
            const char* name;
            const char* marker;
        } kinds[] = {{savegen::NearMiss::Record, "record", "CORE_rec_"},
                     {savegen::NearMiss::Anchor, "anchor", "Current Attributes"},
                     {savegen::NearMiss::Modifiers, "modifiers", "Modifiers"}};
        for (const auto& kind : kinds) {
            for (int broken = 0; broken < savegen::near_miss_length(kind.kind); ++broken) {
                savegen::NearMiss which = kind.kind;
                worst.push_back({std::string("near-miss-") + kind.name + "-" + std::to_string(broken) + "-" + at,
                                 std::string("near miss, \"") + kind.marker + "\" wrong in byte " +
                                     std::to_string(broken) + shownSize,
                                 [which, broken, size] { return near_miss_flood_file(which, broken, size); }, 2, 3});
            }
        }
    }
    for (const ScanCase& c : worst) register_case(c, rows);

    MakeFile coldFile = [] { return typical_save_file(256 * kMiB); };
    benchmark::RegisterBenchmark("scan-cold/typical-256M",
                                 [coldFile](benchmark::State& s) { scan_cold(s, coldFile, 40); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4)
        ->Repetitions(3)
        ->UseRealTime();
    benchmark::RegisterBenchmark("cat-cold/typical-256M", [coldFile](benchmark::State& s) { cat_cold(s, coldFile); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4)
        ->Repetitions(3)
        ->UseRealTime();
    rows.push_back({"Scan of a save not in the page cache, typical, 256 MiB (wall clock)", "ms",
                    real_time_of("scan-cold/typical-256M", 1e-3), real_time_of("cat-cold/typical-256M", 1e-3),
                    "`cat` of it to /dev/null, also uncached", 1.5});

    benchmark::RegisterBenchmark("scan-in-memory/record-flood-1M", scan_in_memory)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("reference-walk/record-flood-1M", reference_walk)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    rows.push_back({"Reference byte-by-byte walk, record flood, 1 MiB", "ms",
                    time_of("reference-walk/record-flood-1M", 1e-3), time_of("scan-in-memory/record-flood-1M", 1e-3),
                    "the scan of the same bytes", 0});

    // Growth: at each size, the scan's least cost against the least of
    // mmap + memchr of the same file in the same rounds (which takes out
    // what the caches do at each size), and that against the median of the
    // four sizes: flat when it stays near 1.
    const int64_t sizes[] = {16, 64, 256, 1024};
    std::vector<Source> perSize;
    for (int64_t mib : sizes) {
        std::string round = "scan/typical-" + std::to_string(mib) + "M";
        perSize.push_back(ratio_of(least_of(counter_of(round, "scan ms")), least_of(counter_of(round, "mmap ms"))));
    }
    for (int64_t mib : sizes) {
        std::string round = "scan/typical-" + std::to_string(mib) + "M";
        register_round(
            round, [mib] { return typical_save_file(mib * kMiB); }, 40);
        rows.push_back({"Scan cost per MiB, typical save, " + std::to_string(mib) + " MiB", "µs/MiB",
                        least_of(Source{round, "scan ms", 1e3, "MiB"}), least_of(Source{round, "mmap ms", 1e3, "MiB"}),
                        "mmap + memchr", 0});
    }
    register_rounds();
    for (size_t i = 0; i < std::size(sizes); ++i) {
        TableRow row{"Growth: scan ÷ mmap + memchr at " + std::to_string(sizes[i]) + " MiB (least of each)",
                     "×",
                     perSize[i],
                     median_of(perSize),
                     "median of the four sizes",
                     1.3};
        row.bothWays = true;
        rows.push_back(row);
    }
}

}  // namespace qvn::bench
