// The windowed scan, for hosts that map no files: on generated saves it
// finds what the mapped scan finds, in reads no larger than a host takes,
// reading the save about once; a read that fails, or a save cut short
// between two windows, ends it with an error and an empty table, as a lost
// page of a mapping ends the mapped scan.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/files.h"
#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/common/memory_save.h"

namespace qvn {
namespace {

using savegen::Bytes;

constexpr int64_t kMiB = int64_t{1} << 20;

// The character table as a scan that returned `count` left it.
struct Table {
    int count;
    int leftOut;
    std::vector<std::pair<std::string, int32_t>> entries;
    bool operator==(const Table&) const = default;
};

void PrintTo(const Table& t, std::ostream* os) {
    *os << t.count << " characters, " << t.leftOut << " left out:";
    for (const auto& e : t.entries) *os << " {\"" << e.first << "\", " << e.second << "}";
}

Table table_after(int count) {
    Table t{count, characters.leftOut, {}};
    for (int i = 0; i < count && i < characters.count; ++i)
        t.entries.push_back({characters.names[i], characters.anchors[i]});
    return t;
}

Table mapped_scan(const Bytes& b) { return table_after(scan_buffer(b.data(), static_cast<int64_t>(b.size()))); }

// A save of 40 characters with custom names spread over `size` bytes.
Bytes spread_save(int64_t size) { return savegen::generate(savegen::typical_save(40, true, size, 3)).bytes; }

struct GeneratedSave {
    const char* name;
    std::function<Bytes()> make;
};

const GeneratedSave kGeneratedSaves[] = {
    {"typical, custom names", [] { return spread_save(4 * kMiB); }},
    {"typical, recruit names", [] { return savegen::generate(savegen::typical_save(40, false, 2 * kMiB, 5)).bytes; }},
    {"record flood", [] { return savegen::record_flood(2 * kMiB); }},
    {"'C' flood", [] { return savegen::c_flood(kMiB); }},
    {"anchor flood", [] { return savegen::anchor_flood(2 * kMiB); }},
    {"one character, then a record flood", [] { return savegen::character_then_record_flood(2 * kMiB); }},
    {"anchors without Modifiers", [] { return savegen::bare_anchor_flood(kMiB); }},
    {"near miss of a record", [] { return savegen::near_miss_flood(savegen::NearMiss::Record, 4, kMiB); }},
    {"near miss of an anchor", [] { return savegen::near_miss_flood(savegen::NearMiss::Anchor, 17, kMiB); }},
    {"near miss of Modifiers", [] { return savegen::near_miss_flood(savegen::NearMiss::Modifiers, 0, kMiB); }},
    {"spaced probes", [] { return savegen::spaced_probe_flood(kMiB); }},
    {"anchor probes, a record waiting", [] { return savegen::anchor_probe_flood(kMiB, true); }},
    {"anchor probes, no anchor", [] { return savegen::anchor_probe_flood(kMiB, false); }},
    {"records past the table, then the anchor", [] { return savegen::records_then_anchor(kMiB); }},
    {"anchors without records", [] { return savegen::anchors_without_records(kMiB); }},
};

TEST(ScannerWindowsTest, FindsWhatTheMappedScanFindsOnGeneratedSaves) {
    const ScanWindows kWindows[] = {kEditorWindows, {4096, 1000}, {877, 1}, {1 << 30, 5}};
    int withCharacters = 0;
    for (const GeneratedSave& g : kGeneratedSaves) {
        Bytes b = g.make();
        int64_t size = static_cast<int64_t>(b.size());
        Table want = mapped_scan(b);
        if (want.count > 0) ++withCharacters;
        for (ScanWindows w : kWindows) {
            test::MemorySave save;
            save.data = b.data();
            save.size = size;
            SaveReader reader = test::memory_reader(save);
            int error = -1;
            Table got = table_after(scan_in_windows(reader, size, w, &error));
            std::string where = std::string(g.name) + ", windows of " + std::to_string(w.length);
            EXPECT_EQ(error, 0) << where;
            EXPECT_EQ(got, want) << where;
            EXPECT_LE(save.largestRead, kScanReadLimit) << where;
            for (int64_t p : save.positions) ASSERT_TRUE(p >= 0 && p < size) << where << ": a read at " << p;
        }
    }
    EXPECT_GE(withCharacters, 10);
}

// With the editor's windows the save is read about once: the windows'
// overlaps add under 2 %, and the search for the last anchor reads only
// from the end back to it.
TEST(ScannerWindowsTest, ReadsTheSaveAboutOnce) {
    for (const GeneratedSave& g : kGeneratedSaves) {
        Bytes b = g.make();
        int64_t size = static_cast<int64_t>(b.size());
        test::MemorySave save;
        save.data = b.data();
        save.size = size;
        SaveReader reader = test::memory_reader(save);
        int error = 0;
        scan_in_windows(reader, size, kEditorWindows, &error);
        int64_t windows = size / kEditorWindows.length + 2;
        EXPECT_LE(save.reads, windows + 2) << g.name;
        EXPECT_LE(static_cast<int64_t>(save.reads) * kScanReadLimit, size * 102 / 100 + 4 * kScanReadLimit) << g.name;
    }
}

// A save whose characters lie throughout it, and one whose custom name is
// longer than a window: its TAB is found by reading on past the window.
Bytes long_name_save() {
    savegen::SaveLayout layout = savegen::typical_save(6, true, 0, 9);
    layout.records[2].customName = std::string(3 * kScanReadLimit, 'n');
    layout.fillerBetween = kScanReadLimit / 3;
    return savegen::generate(layout).bytes;
}

TEST(ScannerWindowsTest, LongCustomNameIsReadOnPastItsWindow) {
    Bytes b = long_name_save();
    Table want = mapped_scan(b);
    ASSERT_EQ(want.count, 6);
    for (ScanWindows w : {kEditorWindows, ScanWindows{1000, 10}, ScanWindows{1, 1}}) {
        int error = 0;
        EXPECT_EQ(table_after(test::scan_memory_in_windows(b.data(), static_cast<int64_t>(b.size()), w, &error)), want)
            << "windows of " << w.length;
    }
}

// A read that fails, wherever the scan meets it: the scan ends with the
// read's error and no characters, as the mapped scan of a save that cannot
// be read does.
TEST(ScannerWindowsTest, AReadThatFailsEndsTheScanWithItsError) {
    Bytes spread = spread_save(4 * kMiB);
    Bytes longName = long_name_save();
    const int64_t spreadSize = static_cast<int64_t>(spread.size());
    struct Case {
        const char* where;
        const Bytes* save;
        int64_t failFrom;
        int error;
    };
    const Case cases[] = {
        {"the first byte", &spread, 0, EIO},
        {"the last byte (the first read)", &spread, spreadSize - 1, EACCES},
        {"the middle (the walk forwards)", &spread, spreadSize / 2, EIO},
        {"inside a long custom name, past its window", &longName, kScanReadLimit * 2, EINVAL},
    };
    for (const Case& c : cases) {
        ASSERT_GT(mapped_scan(*c.save).count, 0) << c.where;
        test::MemorySave save;
        save.data = c.save->data();
        save.size = static_cast<int64_t>(c.save->size());
        save.failFrom = c.failFrom;
        save.error = c.error;
        SaveReader reader = test::memory_reader(save);
        int error = 0;
        EXPECT_EQ(scan_in_windows(reader, save.size, kEditorWindows, &error), -1) << c.where;
        EXPECT_EQ(error, c.error) << c.where;
        EXPECT_EQ(characters.count, 0) << c.where;
        EXPECT_EQ(characters.leftOut, 0) << c.where;
    }
}

// The save cut short by another program after the scan has read some of its
// windows: the next read that reaches past the cut ends the scan with EIO,
// as a lost page of a mapping does; a cut that no later read reaches
// changes nothing.
TEST(ScannerWindowsTest, ASaveCutShortBetweenWindowsEndsTheScanWithEIO) {
    Bytes b = spread_save(2 * kMiB);
    int64_t size = static_cast<int64_t>(b.size());
    Table want = mapped_scan(b);
    ASSERT_EQ(want.count, 40);
    ScanWindows w{8192, 8192};
    test::MemorySave whole;
    whole.data = b.data();
    whole.size = size;
    SaveReader wholeReader = test::memory_reader(whole);
    int error = 0;
    ASSERT_EQ(table_after(scan_in_windows(wholeReader, size, w, &error)), want);
    ASSERT_GT(whole.reads, 100);
    for (int k = 1; k < whole.reads; k += 7) {
        for (int64_t past : {0, 1, 5000}) {
            test::MemorySave save;
            save.data = b.data();
            save.size = size;
            save.cutAfterReads = k;
            save.cutTo = whole.positions[static_cast<size_t>(k)] + past;  // inside the next read
            SaveReader reader = test::memory_reader(save);
            EXPECT_EQ(scan_in_windows(reader, size, w, &error), -1) << "cut after read " << k << " to " << save.cutTo;
            EXPECT_EQ(error, EIO) << "cut after read " << k;
            EXPECT_EQ(characters.count, 0) << "cut after read " << k;
        }
    }
    test::MemorySave late;
    late.data = b.data();
    late.size = size;
    late.cutAfterReads = whole.reads;  // after the last read
    late.cutTo = 0;
    SaveReader lateReader = test::memory_reader(late);
    EXPECT_EQ(table_after(scan_in_windows(lateReader, size, w, &error)), want);
    EXPECT_EQ(error, 0);
}

TEST(ScannerWindowsTest, EmptySaveAndUntoldSize) {
    test::MemorySave save;
    SaveReader reader = test::memory_reader(save);
    int error = -1;
    EXPECT_EQ(scan_in_windows(reader, 0, kEditorWindows, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(save.reads, 0);
    EXPECT_EQ(scan_in_windows(reader, -1, kEditorWindows, &error), -1);
    EXPECT_EQ(error, EIO);
}

// The editor's windows fill reads of what the host takes, no more.
TEST(ScannerWindowsTest, EditorWindowsFillOneReadEach) {
    EXPECT_EQ(kEditorWindows.length + kWindowBefore + kWindowAfter, kScanReadLimit);
    EXPECT_EQ(kEditorWindows.first, kEditorWindows.length);
}

}  // namespace
}  // namespace qvn
