// Another program cuts the save short, or replaces it, while the editor
// scans it (the game saving meanwhile). The scan must not crash: it either
// gives what the bytes it could read give (the whole file, or the file as
// cut) or reports a read failure, and nothing is written to the save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/savegen.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
using savegen::Bytes;

constexpr int64_t kSaveSize = 8 << 20;
constexpr int kRounds = 80;

struct Outcome {
    int count;
    int error;
};

// The characters the scan finds in `bytes`, as scan_characters would.
int characters_in(const Bytes& bytes) { return scan_buffer(bytes.data(), static_cast<int64_t>(bytes.size())); }

class ScanCutTest : public ::testing::Test {
protected:
    void SetUp() override {
        save_ = savegen::generate(savegen::typical_save(40, true, kSaveSize, 17)).bytes;
        whole_ = characters_in(save_);
        ASSERT_EQ(whole_, 40);
        path_ = folder_.file("cut.sav");
    }
    void TearDown() override { close_open_save(); }

    // How long one scan of the whole save takes here.
    double scan_seconds() {
        restore(true);
        test::use_single_save(folder_.path(), "cut.sav");
        auto start = Clock::now();
        EXPECT_EQ(scan_characters(0), whole_);
        close_open_save();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The save whole again: its lost tail written back after a cut (the test
    // has checked that the rest is as it was), or all of it.
    void restore(bool all) {
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        int64_t from = all ? 0 : st.st_size;
        if (all) {
            ASSERT_EQ(::ftruncate(fd, 0), 0);
        }
        for (int64_t done = from; done < kSaveSize;) {
            ssize_t n = ::pwrite(fd, save_.data() + done, static_cast<size_t>(kSaveSize - done), done);
            ASSERT_GT(n, 0);
            done += n;
        }
        ::close(fd);
    }

    // One round: the whole save, scanned while `cut()` runs on another
    // thread after a delay of `delay` seconds.
    template <typename Cut>
    Outcome scan_while(double delay, Cut cut, bool rewrite = false) {
        restore(rewrite);
        test::use_single_save(folder_.path(), "cut.sav");
        std::atomic<bool> go{false};
        std::thread cutter([&] {
            while (!go.load()) {
            }
            auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
            while (Clock::now() < at) {
            }
            cut();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the cutter is running
        go.store(true);
        Outcome o{scan_characters(0), scanOpenError};
        cutter.join();
        return o;
    }

    Bytes save_;
    int whole_ = 0;
    test::TempFolder folder_;
    std::string path_;
};

// The file cut to a random length at a random moment of the scan, many
// times: each scan ends with one of the allowed results, and the file holds
// exactly the bytes the cut left. Which result comes depends on the timing
// (many cuts come before or after the few milliseconds of the scan);
// the test below makes every cut meet the scan.
TEST_F(ScanCutTest, FileCutShortDuringTheScan) {
    double window = scan_seconds();
    std::mt19937_64 rng(42);
    int failures = 0;
    int round = 0;
    for (; round < kRounds; ++round) {
        int64_t length = static_cast<int64_t>(rng() % static_cast<uint64_t>(kSaveSize));
        double delay = window * static_cast<double>(rng() % 1000) / 1000.0;
        Outcome o = scan_while(delay, [&] { ASSERT_EQ(::truncate(path_.c_str(), length), 0); });
        Bytes cut(save_.begin(), save_.begin() + length);
        if (o.count == kScanOpenFailed) {
            EXPECT_EQ(o.error, EIO) << "round " << round;
            EXPECT_FALSE(is_open(openSave)) << "round " << round;
            ++failures;
        } else {
            EXPECT_TRUE(o.count == whole_ || o.count == characters_in(cut))
                << "round " << round << ": " << o.count << " characters";
            EXPECT_TRUE(is_open(openSave));
        }
        close_open_save();
        EXPECT_EQ(test::read_bytes(path_), cut) << "round " << round << ": the save was written to";
        if (HasFailure()) return;
    }
    std::printf("[ figure ] %d rounds, %d cut the scan short\n", round, failures);
}

// Another program writes a new file and renames it over the save: the scan
// reads the file it opened to its end and finds its characters.
TEST_F(ScanCutTest, FileReplacedDuringTheScan) {
    double window = scan_seconds() * 1.5;
    Bytes other = savegen::generate(savegen::typical_save(3, true, 0, 5)).bytes;
    std::string fresh = folder_.file("fresh.tmp");
    std::mt19937_64 rng(7);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(test::write_bytes(fresh, other));
        double delay = window * static_cast<double>(rng() % 1000) / 1000.0;
        Outcome o = scan_while(
            delay, [&] { ASSERT_EQ(::rename(fresh.c_str(), path_.c_str()), 0); }, true);
        EXPECT_TRUE(o.count == whole_ || o.count == 3) << "round " << round << ": " << o.count;
        close_open_save();
        EXPECT_EQ(test::read_bytes(path_), other) << "round " << round;
    }
}

// The cut made by another process, the file emptied: the same results.
TEST_F(ScanCutTest, FileEmptiedByAnotherProcess) {
    double window = scan_seconds() * 1.5;
    std::mt19937_64 rng(3);
    for (int round = 0; round < 20; ++round) {
        double delay = window * static_cast<double>(rng() % 1000) / 1000.0;
        Outcome o = scan_while(delay, [&] {
            pid_t child = fork();
            if (child == 0) _exit(::truncate(path_.c_str(), 0) == 0 ? 0 : 1);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        });
        EXPECT_TRUE(o.count == whole_ || o.count == 0 || (o.count == kScanOpenFailed && o.error == EIO))
            << "round " << round << ": " << o.count << ", error " << o.error;
        close_open_save();
        EXPECT_TRUE(test::read_bytes(path_).empty()) << "round " << round;
    }
}

// The cut made at a chosen point of the scan, from another thread, the scan
// waiting for it and then reading on into the lost pages: the read of the
// file fails, every time, and the process goes on.
struct MidScanCut {
    std::string path;
    int64_t readFirst;  // bytes read before the cut
    int64_t cutTo;
};
MidScanCut midScanCut;

int read_with_a_cut_midway(const unsigned char* data, int64_t size) {
    volatile unsigned sum = 0;
    for (int64_t i = 0; i < midScanCut.readFirst && i < size; i += 512) sum = sum + data[i];
    std::thread cutter([] { EXPECT_EQ(::truncate(midScanCut.path.c_str(), midScanCut.cutTo), 0); });
    cutter.join();
    for (int64_t i = midScanCut.readFirst; i < size; i += 512) sum = sum + data[i];
    return static_cast<int>(sum & 1);
}

TEST(ScanCutMappingTest, ReadingLostPagesIsAReadFailure) {
    test::TempFolder folder;
    constexpr int64_t kSize = 1 << 20;
    Bytes bytes = savegen::c_flood(kSize);
    midScanCut.path = folder.file("cut.sav");
    std::mt19937_64 rng(11);
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(test::write_bytes(midScanCut.path, bytes));
        midScanCut.readFirst = static_cast<int64_t>(rng() % kSize);
        midScanCut.cutTo = static_cast<int64_t>(rng() % (kSize - 8192));  // at least two pages go
        int error = 0;
        HostFile f = host_open_save(folder.path().c_str(), "cut.sav", &error);
        ASSERT_TRUE(is_open(f)) << error;
        EXPECT_EQ(host_scan_file(f, read_with_a_cut_midway, &error), -1) << "round " << round;
        EXPECT_EQ(error, EIO) << "round " << round;
        // The file is still there to be read at the new length; nothing was written.
        EXPECT_EQ(host_file_size(f), midScanCut.cutTo);
        host_close(f);
        EXPECT_EQ(test::read_bytes(midScanCut.path), Bytes(bytes.begin(), bytes.begin() + midScanCut.cutTo));
        if (HasFailure()) return;
    }
    // A scan afterwards, of the file as it now is, runs as usual.
    int error = 0;
    HostFile f = host_open_save(folder.path().c_str(), "cut.sav", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_EQ(host_scan_file(
                  f, [](const unsigned char*, int64_t size) { return static_cast<int>(size > 0); }, &error),
              1);
    EXPECT_EQ(error, 0);
    host_close(f);
}

// The scan's mapping, as the last scan saw it.
const unsigned char* scannedData = nullptr;
int64_t scannedSize = 0;

// Whether any page of [data, data + size) is still mapped: msync fails with
// ENOMEM on memory that is not.
bool still_mapped(const unsigned char* data, int64_t size) {
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size);
    for (uintptr_t at = start; at < end; at += page) {
        if (msync(reinterpret_cast<void*>(at), page, MS_ASYNC) == 0 || errno != ENOMEM) return true;
    }
    return false;
}

// The cut at the bounds of the mapping: the file emptied before the first
// read, which is of its very first byte (the guard's lower bound), and a
// read of only its very last byte after the cut (the upper one). Each is a
// read failure, and after the scan, failed or not, nothing of the file is
// mapped any more (a mapping left would hold the whole file, Enter after
// Enter).
TEST(ScanCutMappingTest, LostPagesAtTheBoundsOfTheMappingAreAReadFailureAndNothingStaysMapped) {
    test::TempFolder folder;
    constexpr int64_t kSize = 1 << 20;
    Bytes bytes = savegen::c_flood(kSize);
    midScanCut.path = folder.file("cut.sav");
    struct Bound {
        int64_t readAt;  // the one byte read, after the cut
        int64_t cutTo;
    };
    for (Bound b : {Bound{0, 0}, Bound{kSize - 1, 0}, Bound{kSize - 1, kSize - 8192}}) {
        ASSERT_TRUE(test::write_bytes(midScanCut.path, bytes));
        midScanCut.readFirst = b.readAt;
        midScanCut.cutTo = b.cutTo;
        int error = 0;
        HostFile f = host_open_save(folder.path().c_str(), "cut.sav", &error);
        ASSERT_TRUE(is_open(f)) << error;
        scannedData = nullptr;
        auto scan = [](const unsigned char* data, int64_t size) {
            scannedData = data;
            scannedSize = size;
            EXPECT_EQ(::truncate(midScanCut.path.c_str(), midScanCut.cutTo), 0);
            return static_cast<int>(static_cast<volatile const unsigned char*>(data)[midScanCut.readFirst]);
        };
        EXPECT_EQ(host_scan_file(f, scan, &error), -1) << "byte " << b.readAt << " after a cut to " << b.cutTo;
        EXPECT_EQ(error, EIO);
        ASSERT_NE(scannedData, nullptr);
        EXPECT_FALSE(still_mapped(scannedData, scannedSize)) << "the mapping outlived a failed scan";
        host_close(f);
    }
    // A scan that reads the whole file and succeeds leaves nothing mapped either.
    ASSERT_TRUE(test::write_bytes(midScanCut.path, bytes));
    int error = 0;
    HostFile f = host_open_save(folder.path().c_str(), "cut.sav", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_EQ(host_scan_file(
                  f,
                  [](const unsigned char* data, int64_t size) {
                      scannedData = data;
                      scannedSize = size;
                      return scan_buffer(data, size);
                  },
                  &error),
              0);
    EXPECT_EQ(scannedSize, kSize);
    EXPECT_FALSE(still_mapped(scannedData, scannedSize)) << "the mapping outlived the scan";
    host_close(f);
}

// A bus error that is not the scan's still goes to the handler that was
// there before (the editor's own crash handler, in a real run): here one that
// ends the child with a status of its own, so that the test sees that very
// handler reached, and no sanitizer's handler has to report the fault.
constexpr int kPreviousHandlerStatus = 77;
void previous_bus_handler(int) { _exit(kPreviousHandlerStatus); }

// The child of the death test runs the test afresh, folder included, and
// ends by _exit: it removes its folder itself once the file is open, as no
// destructor runs there.
TEST(ScanCutDeathTest, OtherBusErrorsAreNotCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<test::TempFolder> folder(std::in_place);
    std::string path = folder->file("other.sav");
    ASSERT_TRUE(test::write_bytes(path, Bytes(8192, 'x')));
    EXPECT_EXIT(
        {
            signal(SIGBUS, previous_bus_handler);
            int fd = ::open(path.c_str(), O_RDWR);
            void* map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(0);  // no fault to be had: the test fails
            int error = 0;
            HostFile f = host_open_save(folder->path().c_str(), "other.sav", &error);
            folder.reset();
            // The guard is in place while this scan runs; the fault is outside its mapping.
            static volatile const unsigned char* outside;
            outside = static_cast<const unsigned char*>(map);
            midScanCut.cutTo = host_scan_file(
                f, [](const unsigned char*, int64_t) { return static_cast<int>(outside[100]); }, &error);
            _exit(0);
        },
        ::testing::ExitedWithCode(kPreviousHandlerStatus), "");
}

}  // namespace
}  // namespace qvn
