// The character scanner on hand-made files: record layout, recruit names,
// custom names, anchors, the end of the file, the limits, the sort, and the
// open save file that stays open after the scan.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/list_notes.h"
#include "host/files.h"
#include "savedata/marker_walk.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/savegen.h"
#include "support/common/savedata_files.h"
#include "support/common/scan_oracle.h"
#include "support/posix/sparse_file.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes& b, int64_t at, const std::string& text) {
    if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
    std::memcpy(b.data() + at, text.data(), text.size());
}

// "Modifiers" at anchor - 877 and "Current Attributes" at the anchor.
void put_anchor(Bytes& b, int64_t anchor) {
    put(b, anchor - 877, "Modifiers");
    put(b, anchor, "Current Attributes");
}

std::string record(const std::string& kindAndNumber, const std::string& customName = "", bool custom = false) {
    std::string r = "CORE_rec_" + kindAndNumber + "abcd";
    if (custom) r += "customName" + std::string(12, 'x') + customName + "\t";
    return r;
}

struct Found {
    std::string name;
    int32_t anchor;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) { *os << "{\"" << f.name << "\", " << f.anchor << "}"; }

std::vector<Found> scan(const Bytes& b) {
    // Every hand-made case is also one for the windowed scan, with windows
    // from one byte on (run first: the table is the mapped scan's below).
    for (ScanWindows w : {ScanWindows{1, 1}, ScanWindows{50, 17}, kEditorWindows}) {
        EXPECT_EQ(oracle::windowed_scan_differences(b.data(), static_cast<int64_t>(b.size()), w), "")
            << "windows of " << w.length;
    }
    int n = scan_buffer(b.data(), static_cast<int64_t>(b.size()));
    std::vector<Found> out;
    for (int i = 0; i < n; ++i) out.push_back({characters.names[i], characters.anchors[i]});
    // Every hand-made case is also one for the reference walk.
    std::vector<oracle::OracleCharacter> expected = oracle::oracle_scan(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_EQ(out.size(), std::min<size_t>(expected.size(), kCharacterSlots));
    EXPECT_EQ(static_cast<size_t>(characters.leftOut), expected.size() - out.size());
    for (size_t i = 0; i < out.size() && i < expected.size(); ++i) {
        EXPECT_EQ(out[i].name, expected[i].name.substr(0, 9));
        EXPECT_EQ(out[i].anchor, expected[i].anchor);
    }
    return out;
}

TEST(ScannerRecruitNameTest, WholeTable) {
    struct Kind {
        const char* code;
        std::vector<const char*> names;
    };
    const Kind kinds[] = {
        {"hm",
         {"Robin", "Slim", "Rage", "Stein", "Jax", "Brian", "Max", "Stoma", "Stitch", "John", "Trevor", "Kevin",
          "Shaky", "Stumpy", "Ed", "Karl"}},
        {"hf",
         {"Fran", "Stevie", "Farsight", "Vector", "Ice", "Jo", "Alice", "Box", "Clarise", "Mandy", "Torn", "Beth",
          "Kaisa", "Debbie", "Rebecca", "Peta"}},
        {"tr", {"Target", "Sharon", "Keith", "Slicer", "Fleetfoot"}},
        {"go", {"Babs", "Dillon", "Billy Bob", "Frank", "Martin", "Harold"}},
        {"dc", {"Shaav", "Krldraav", "Shriek", "Mother"}},
        {"ra", {"Creeper", "Pain", "Hurt", "Malice", "Boomer"}},
        {"sm", {"Chuck", "Pump", "Toni", "Bob", "Cookie"}},
        {"rv", {"Mac", "Dos", "Hardrive", "Seedee"}},
    };
    for (const Kind& k : kinds) {
        const unsigned char* kind = reinterpret_cast<const unsigned char*>(k.code);
        EXPECT_TRUE(is_listed_kind(kind)) << k.code;
        for (size_t n = 0; n <= k.names.size() + 1; ++n) {
            char number[3];
            std::snprintf(number, sizeof number, "%02zu", n);
            const char* expected = (n >= 1 && n <= k.names.size()) ? k.names[n - 1] : "<UNKNOWN>";
            EXPECT_STREQ(recruit_name(kind, reinterpret_cast<const unsigned char*>(number)), expected)
                << k.code << number;
        }
    }
    auto name = [](const char* kind, const char* number) {
        return std::string(
            recruit_name(reinterpret_cast<const unsigned char*>(kind), reinterpret_cast<const unsigned char*>(number)));
    };
    EXPECT_EQ(name("ro", "bb"), "HR1205");
    EXPECT_EQ(name("ro", "b1"), "<UNKNOWN>");
    EXPECT_EQ(name("ro", "01"), "<UNKNOWN>");
    EXPECT_EQ(name("ro", "BB"), "<UNKNOWN>");
    EXPECT_EQ(name("hm", "1 "), "<UNKNOWN>");
    EXPECT_EQ(name("hm", "a1"), "<UNKNOWN>");
    EXPECT_EQ(name("hm", "21"), "<UNKNOWN>");  // first digit past the table
    EXPECT_EQ(name("HM", "01"), "<UNKNOWN>");  // both letters must be lower case
    EXPECT_EQ(name("hM", "01"), "<UNKNOWN>");
    EXPECT_EQ(name("xx", "01"), "<UNKNOWN>");
    EXPECT_FALSE(is_listed_kind(reinterpret_cast<const unsigned char*>("xx")));
    EXPECT_FALSE(is_listed_kind(reinterpret_cast<const unsigned char*>("Hm")));
}

// The walk's vector steps read a window past the positions they test, and
// stop where that window would pass the data's end: data that ends exactly
// where the mapping ends, before a page that cannot be read, is walked to
// its end without a byte read past it, whatever its size, on every path.
TEST(ScannerTest, AWalkToTheEndOfTheMappingReadsNothingPastIt) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 4;
    void* mapped = mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    ASSERT_EQ(mprotect(base + pages * page, page, PROT_NONE), 0);
    unsigned char* end = base + pages * page;
    const savegen::Bytes floods[] = {savegen::c_flood(3000),
                                     savegen::record_flood(3000),
                                     savegen::anchor_probe_flood(3000, true),
                                     savegen::spaced_probe_flood(3000),
                                     savegen::character_then_record_flood(3000),
                                     savegen::near_miss_flood(savegen::NearMiss::Anchor, 5, 3000)};
    for (const savegen::Bytes& flood : floods) {
        for (int64_t size = 2000; size < 2000 + 2 * kMarkerStep; ++size) {
            unsigned char* data = end - size;
            std::memcpy(data, flood.data(), static_cast<size_t>(size));
            for (MarkerSearch search : {MarkerSearch::Vector, MarkerSearch::Vector16, MarkerSearch::Portable}) {
                ASSERT_EQ(oracle::scan_differences(data, size, search), "") << "size " << size;
            }
        }
    }
    munmap(mapped, (pages + 1) * page);
}

TEST(ScannerTest, CustomNameRecordWithItsAnchor) {
    Bytes b;
    put(b, 100, record("hm01", "Kess", true));
    put_anchor(b, 3000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Kess", 3000}}));
}

TEST(ScannerTest, RecruitNamesWithoutCustomName) {
    struct Case {
        const char* kindAndNumber;
        const char* name;
    };
    const Case cases[] = {{"hm01", "Robin"},  {"hm17", "<UNKNOWN>"}, {"hm00", "<UNKNOWN>"}, {"xx01", "<UNKNOWN>"},
                          {"robb", "HR1205"}, {"rob1", "<UNKNOWN>"}, {"go03", "Billy Bob"}, {"hf16", "Peta"}};
    for (const Case& c : cases) {
        Bytes b;
        put(b, 0, record(c.kindAndNumber));
        put_anchor(b, 2000);
        EXPECT_EQ(scan(b), (std::vector<Found>{{c.name, 2000}})) << c.kindAndNumber;
    }
}

TEST(ScannerTest, UnlistedKindLooksForCustomNameTwoBytesEarlier) {
    Bytes b;
    put(b, 0, "CORE_rec_xxabcdcustomName" + std::string(12, 'x') + "Vex\t");
    put_anchor(b, 2000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Vex", 2000}}));
    // Where a listed kind would have it, it is not found.
    Bytes c;
    put(c, 0, "CORE_rec_xx01abcdcustomName" + std::string(12, 'x') + "Vex\t");
    put_anchor(c, 2000);
    EXPECT_EQ(scan(c), (std::vector<Found>{{"<UNKNOWN>", 2000}}));
}

TEST(ScannerTest, EmptyAndLongCustomNames) {
    Bytes b;
    put(b, 0, record("hm01", "", true));
    put(b, 60, record("hm02", "Bartholomew", true));  // eleven bytes: the first nine are kept
    put_anchor(b, 2000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"", 2000}, {"Bartholom", 2000}}));
}

TEST(ScannerTest, CustomNameCutOffBeforeItsTabYieldsNoCharacter) {
    Bytes b;
    put(b, 0, record("hm01"));
    put_anchor(b, 2000);
    put(b, b.size(), "CORE_rec_hm02abcdcustomName" + std::string(12, 'x') + "Runs on to the end");
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Robin", 2000}}));
}

TEST(ScannerTest, CustomNameTabMaySitInsideTheSkippedBytes) {
    Bytes b;
    put(b, 0, "CORE_rec_hm01abcdcustomName" + std::string(5, 'x') + "\t" + std::string(6, 'x') + "Nia\t");
    put_anchor(b, 2000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Nia", 2000}}));
}

TEST(ScannerTest, MarkersInOtherLetterCaseAreNoMarkers) {
    for (const char* text : {"core_rec_hm01abcd", "CORE_REC_hm01abcd", "Core_rec_hm01abcd"}) {
        Bytes b;
        put(b, 0, text);
        put_anchor(b, 2000);
        EXPECT_TRUE(scan(b).empty()) << text;
    }
    Bytes b;
    put(b, 0, "CORE_rec_hm01abcdcustomname" + std::string(12, 'x') + "Kess\t");
    put_anchor(b, 2000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Robin", 2000}}));
    Bytes c;
    put(c, 0, record("hm01"));
    put(c, 2000 - 877, "modifiers");
    put(c, 2000, "Current Attributes");
    put_anchor(c, 4000);
    EXPECT_EQ(scan(c), (std::vector<Found>{{"Robin", 4000}}));
    Bytes d;
    put(d, 0, record("hm01"));
    put(d, 2000 - 877, "Modifiers");
    put(d, 2000, "Current attributes");
    EXPECT_TRUE(scan(d).empty());
}

TEST(ScannerTest, CurrentAttributesWithoutModifiersIsNoAnchor) {
    Bytes b;
    put(b, 0, record("hm01"));
    put(b, 1500, "Current Attributes");  // no "Modifiers" 877 bytes before
    put(b, 2500 - 876, "Modifiers");     // one byte off
    put(b, 2500, "Current Attributes");
    put_anchor(b, 4000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Robin", 4000}}));
}

TEST(ScannerTest, AnchorWithinTheFirst877BytesNeverQualifies) {
    Bytes b;
    put(b, 0, record("hm01"));
    put(b, 876, "Current Attributes");
    put_anchor(b, 877);  // "Modifiers" at 0 overwrites the record: no record at all
    EXPECT_TRUE(scan(b).empty());
    Bytes c;
    put(c, 0, "Modifiers" + record("hm01"));
    put(c, 877, "Current Attributes");
    EXPECT_EQ(scan(c), (std::vector<Found>{{"Robin", 877}}));
}

TEST(ScannerTest, AnchorBeforeTheFirstRecordIsNeverUsed) {
    Bytes b;
    put_anchor(b, 1000);
    put(b, 1100, record("hm01"));
    EXPECT_TRUE(scan(b).empty());
}

TEST(ScannerTest, RecordsShareTheNextAnchorAndLateRecordsYieldNothing) {
    Bytes b;
    put(b, 0, record("hm01"));
    put(b, 40, record("hf01", "Kess", true));
    put_anchor(b, 2000);
    put(b, 2100, record("tr01"));  // after the last anchor
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Robin", 2000}, {"Kess", 2000}}));
}

TEST(ScannerTest, RecordSearchResumesInsideTheRecord) {
    // A second record inside the first one's custom name is found too.
    Bytes b;
    put(b, 0, "CORE_rec_hm01abcdcustomName" + std::string(12, 'x') + "CORE_rec_hm02abcd\t");
    put_anchor(b, 2000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"CORE_rec_", 2000}, {"Slim", 2000}}));
}

TEST(ScannerTest, AnchorSearchStartsOnePastTheFirstDifferingByte) {
    // The record's fifth byte is 'c' and "customName" matches for `length`
    // bytes; the byte after them differs. The anchor search starts one past
    // that byte: a marker whose 'C' is the differing byte is not found, one
    // that starts right after it is.
    const int64_t r = 1000;
    const int64_t q = r + 17;  // the fifth byte after a listed kind and number
    const std::string customName = "customName";
    for (int length = 1; length <= 9; ++length) {
        SCOPED_TRACE(length);
        const std::string prefix = "CORE_rec_hm01abcd" + customName.substr(0, length);
        Bytes atDiff;
        put(atDiff, r, prefix + "Current Attributes");
        put(atDiff, q + length - 877, "Modifiers");
        put_anchor(atDiff, 4000);
        EXPECT_EQ(scan(atDiff), (std::vector<Found>{{"Robin", 4000}}));

        Bytes pastDiff;
        put(pastDiff, r, prefix + "XCurrent Attributes");
        put(pastDiff, q + length + 1 - 877, "Modifiers");
        put_anchor(pastDiff, 4000);
        EXPECT_EQ(scan(pastDiff), (std::vector<Found>{{"Robin", static_cast<int32_t>(q + length + 1)}}));
    }
    // Only the letter case differs: "customname" fails at its seventh byte.
    Bytes lower;
    put(lower, r, "CORE_rec_hm01abcdcustomnXCurrent Attributes");
    put(lower, q + 8 - 877, "Modifiers");
    put_anchor(lower, 4000);
    EXPECT_EQ(scan(lower), (std::vector<Found>{{"Robin", static_cast<int32_t>(q + 8)}}));
}

TEST(ScannerTest, AnchorRightWhereTheRecordsReadingEnds) {
    // Just past the TAB of a custom name.
    Bytes b;
    put(b, 1000, record("hm01", "Kess", true));
    const int64_t afterTab = static_cast<int64_t>(b.size());
    put_anchor(b, afterTab);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"Kess", static_cast<int32_t>(afterTab)}}));
    // Just past the fifth byte when it is not 'c'.
    Bytes c;
    put(c, 1000, "CORE_rec_hm01abcdX");
    put_anchor(c, 1018);
    EXPECT_EQ(scan(c), (std::vector<Found>{{"Robin", 1018}}));
    // A marker that is the fifth byte itself is passed over.
    Bytes d;
    put(d, 1000, "CORE_rec_hm01abcd");
    put_anchor(d, 1017);
    EXPECT_TRUE(scan(d).empty());
}

TEST(ScannerTest, RecordInsideACustomNameWhoseTabEndsItsSkippedBytes) {
    // The outer record's name runs on to a TAB that is the last of the
    // inner record's twelve skipped bytes; the inner name starts right after it.
    Bytes b;
    const std::string inner = "CORE_rec_hf02abcdcustomName" + std::string(11, 'x') + "\tInner\t";
    put(b, 1000, "CORE_rec_hm01abcdcustomName" + std::string(12, 'x') + "Outer" + inner);
    put_anchor(b, 3000);
    EXPECT_EQ(scan(b), (std::vector<Found>{{"OuterCORE", 3000}, {"Inner", 3000}}));
}

TEST(ScannerTest, FileEndingInsideARecordYieldsNoCharacter) {
    Bytes b;
    put(b, 0, record("hm01"));
    put_anchor(b, 2000);
    const std::string tail = "CORE_rec_hm01abcdcustomName";
    for (size_t cut = 9; cut <= tail.size(); ++cut) {
        Bytes c = b;
        put(c, c.size(), tail.substr(0, cut));
        EXPECT_EQ(scan(c), (std::vector<Found>{{"Robin", 2000}})) << cut;
    }
}

// The first 100 are kept; of those after them, each that would yield a
// character (an anchor follows where its reading ends) is counted as left
// out, and those whose reading ends past the last anchor are not: after
// it, or begun before it with a custom name that runs past it.
TEST(ScannerTest, KeepsTheFirstHundredCharactersAndCountsTheRest) {
    struct Case {
        int records;      // before the anchor
        int afterAnchor;  // records after it, which yield nothing
        bool across;      // and one more whose custom name runs over the anchor
        int leftOut;
    };
    for (const Case& c :
         {Case{99, 3, false, 0}, Case{100, 3, true, 0}, Case{101, 0, false, 1}, Case{130, 5, true, 30}}) {
        Bytes b;
        for (int i = 0; i < c.records; ++i) put(b, 20 * i, record(i < 100 ? "hm01" : "hf01"));
        if (c.across) put(b, 4900, record("hf03", std::string(200, 'n'), true));
        put_anchor(b, 5000);
        for (int i = 0; i < c.afterAnchor; ++i) put(b, 6000 + 20 * i, record("hf02"));
        std::vector<Found> found = scan(b);
        ASSERT_EQ(found.size(), static_cast<size_t>(c.records < 100 ? c.records : 100)) << c.records;
        for (const Found& f : found) EXPECT_EQ(f, (Found{"Robin", 5000}));
        EXPECT_EQ(characters.leftOut, c.leftOut) << c.records;
        std::string note = c.leftOut == 0
                               ? ""
                               : std::to_string(c.leftOut) + (c.leftOut == 1 ? " character" : " characters") +
                                     " not listed: the list holds 100";
        EXPECT_EQ(left_out_characters_note(), note);
    }
}

// Once the table is full, a record past it counts only when its anchor
// search starts at or before the last anchor: without a custom name, that
// is 18 bytes after its 'C' (a listed kind) or 16 (an unlisted one).
TEST(ScannerTest, RecordsPastTheTableCountUpToTheLastAnchor) {
    const int64_t anchor = 5000;
    for (const char* kind : {"hm01", "xx"}) {
        for (int64_t before = 14; before <= 20; ++before) {
            Bytes b;
            for (int i = 0; i < 100; ++i) put(b, 13 * i, "CORE_rec_hm01");
            put(b, anchor - before, std::string("CORE_rec_") + kind);
            put_anchor(b, anchor);
            b.resize(anchor + 600, 0);
            scan(b);  // checks the count of those left out against the reference walk
            EXPECT_EQ(characters.count, 100);
            for (MarkerSearch search : {MarkerSearch::Vector16, MarkerSearch::Portable}) {
                EXPECT_EQ(oracle::scan_differences(b.data(), static_cast<int64_t>(b.size()), search), "")
                    << kind << ", " << before << " bytes before the anchor";
            }
        }
    }
}

TEST(ScannerTest, BytesPastTheLargestSigned32BitPositionAreNotScanned) {
    // Untouched pages of an anonymous mapping read as zeros without using memory.
    const int64_t limit = int64_t{1} << 31;  // bytes scanned: positions 0 to 2^31 - 1
    const int64_t size = limit + 8192;
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char* d = static_cast<unsigned char*>(map);
    auto at = [&](int64_t p, const std::string& text) { std::memcpy(d + p, text.data(), text.size()); };
    at(limit - 5000, "CORE_rec_hm01abcd");
    at(limit - 4000 - 877, "Modifiers");
    at(limit - 4000, "Current Attributes");
    // Its only anchor ends on the last byte scanned, or runs one byte past it.
    at(limit - 3000, "CORE_rec_hm02abcd");
    // Wholly past them.
    at(limit + 10, "CORE_rec_hm03abcd");
    at(limit + 2000 - 877, "Modifiers");
    at(limit + 2000, "Current Attributes");
    for (int64_t last : {limit - 18, limit - 17}) {
        std::memset(d + limit - 1000, 0, 1000);
        at(last - 877, "Modifiers");
        at(last, "Current Attributes");
        bool fits = last + 18 <= limit;
        ASSERT_EQ(scan_buffer(d, size), fits ? 2 : 1) << last;
        EXPECT_STREQ(characters.names[0], "Robin");
        EXPECT_EQ(characters.anchors[0], limit - 4000);
        if (fits) {
            EXPECT_STREQ(characters.names[1], "Slim");
            EXPECT_EQ(characters.anchors[1], last);
        }
    }
    munmap(map, static_cast<size_t>(size));
}

TEST(ScannerTest, EmptyInputFindsNothing) {
    EXPECT_EQ(scan_buffer(nullptr, 0), 0);
    Bytes b{'C'};
    EXPECT_TRUE(scan(b).empty());
}

TEST(ScannerSortTest, OrderAndStability) {
    struct Entry {
        const char* name;
        int32_t anchor;
    };
    const Entry input[] = {{"Robin", 1},  {"<UNKNOWN>", 2}, {"Ed", 3}, {"Max", 4}, {"", 5},
                           {"Maxine", 6}, {"max", 7},       {"_x", 8}, {"Zed", 9}};
    const int n = sizeof input / sizeof input[0];
    for (int i = 0; i < n; ++i) {
        std::strcpy(characters.names[i], input[i].name);
        characters.anchors[i] = input[i].anchor;
    }
    characters.count = n;
    sort_characters(n);
    // The empty name never moves and no name passes it, so the names on
    // each side of it are sorted among themselves; "Maxine" and "max" keep
    // their order.
    const Entry expected[] = {{"<UNKNOWN>", 2}, {"Ed", 3},  {"Max", 4}, {"Robin", 1}, {"", 5},
                              {"Maxine", 6},    {"max", 7}, {"Zed", 9}, {"_x", 8}};
    std::vector<Found> got, want;
    for (int i = 0; i < n; ++i) {
        got.push_back({characters.names[i], characters.anchors[i]});
        want.push_back({expected[i].name, expected[i].anchor});
    }
    EXPECT_EQ(got, want);
    const Entry simple[] = {{"Robin", 10}, {"<UNKNOWN>", 20}, {"Ed", 30}};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(characters.names[i], simple[i].name);
        characters.anchors[i] = simple[i].anchor;
    }
    sort_characters(3);
    EXPECT_STREQ(characters.names[0], "<UNKNOWN>");
    EXPECT_EQ(characters.anchors[0], 20);
    EXPECT_STREQ(characters.names[1], "Ed");
    EXPECT_EQ(characters.anchors[1], 30);
    EXPECT_STREQ(characters.names[2], "Robin");
    EXPECT_EQ(characters.anchors[2], 10);
}

TEST(ScannerSortTest, PrefixNamesKeepTheirOrder) {
    std::strcpy(characters.names[0], "Maxine");
    std::strcpy(characters.names[1], "Max");
    characters.anchors[0] = 1;
    characters.anchors[1] = 2;
    sort_characters(2);
    EXPECT_STREQ(characters.names[0], "Maxine");
    EXPECT_STREQ(characters.names[1], "Max");
}

class ScannerFileTest : public ::testing::Test {
protected:
    void TearDown() override { close_open_save(); }
    test::TempFolder folder_;
};

TEST_F(ScannerFileTest, ScanLeavesTheSaveOpenForReadingAndWriting) {
    Bytes b;
    put(b, 0, record("hm01", "Kess", true));
    put_anchor(b, 3000);
    ASSERT_TRUE(test::write_bytes(folder_.file("a.sav"), b));
    test::use_single_save(folder_.path(), "a.sav");
    ASSERT_EQ(scan_characters(0), 1);
    EXPECT_STREQ(characters.names[0], "Kess");
    EXPECT_EQ(characters.anchors[0], 3000);
    ASSERT_TRUE(is_open(openSave));
    EXPECT_EQ(write_value(openSave, 10, 0x41424344), WriteOutcome::Written);
    unsigned char back[4] = {};
    EXPECT_EQ(host_read_at(openSave, 10, back, 4), 4);
    EXPECT_EQ(std::memcmp(back, "DCBA", 4), 0);
    EXPECT_EQ(test::read_bytes(folder_.file("a.sav")).size(), b.size());
}

// A save of exactly 2^31 bytes (sparse: the holes read as zeros) whose
// only anchor ends on its last byte.
TEST_F(ScannerFileTest, SaveOf2GiBWithItsAnchorOnTheLastBytes) {
    const int64_t size = int64_t{1} << 31;
    std::string path = folder_.file("big.sav");
    const int64_t anchor = size - 18;
    ASSERT_TRUE(test::write_sparse_file(
        path, size,
        {{anchor - 5000, record("hm01", "Kess", true)}, {anchor - 877, "Modifiers"}, {anchor, "Current Attributes"}}));
    test::use_single_save(folder_.path(), "big.sav");
    ASSERT_EQ(scan_characters(0), 1);
    EXPECT_STREQ(characters.names[0], "Kess");
    EXPECT_EQ(characters.anchors[0], anchor);
    close_open_save();
    ::unlink(path.c_str());
}

TEST_F(ScannerFileTest, EmptyFileHasNoCharacters) {
    ASSERT_TRUE(test::write_bytes(folder_.file("empty.sav"), {}));
    test::use_single_save(folder_.path(), "empty.sav");
    EXPECT_EQ(scan_characters(0), 0);
    EXPECT_TRUE(is_open(openSave));
}

TEST_F(ScannerFileTest, SaveThatCannotBeOpenedIsReportedWithItsError) {
    struct Case {
        const char* what;
        int expectedError;
    };
    // Missing.
    test::use_single_save(folder_.path(), "missing.sav");
    EXPECT_EQ(scan_characters(0), kScanOpenFailed);
    EXPECT_EQ(scanOpenError, ENOENT);
    EXPECT_FALSE(is_open(openSave));
    EXPECT_FALSE(test::read_bytes(folder_.file("missing.sav")).size() > 0);
    struct stat st;
    EXPECT_NE(stat(folder_.file("missing.sav").c_str(), &st), 0) << "the save must never be created";
    // A folder.
    folder_.make_folders("dir.sav");
    test::use_single_save(folder_.path(), "dir.sav");
    EXPECT_EQ(scan_characters(0), kScanOpenFailed);
    EXPECT_EQ(scanOpenError, EISDIR);
    // Read-only (root may write anyway, so only check when the mode holds).
    ASSERT_TRUE(test::write_bytes(folder_.file("ro.sav"), {1, 2, 3}));
    chmod(folder_.file("ro.sav").c_str(), 0444);
    if (access(folder_.file("ro.sav").c_str(), W_OK) != 0) {
        test::use_single_save(folder_.path(), "ro.sav");
        EXPECT_EQ(scan_characters(0), kScanOpenFailed);
        EXPECT_EQ(scanOpenError, EACCES);
    }
    // No entry at all (Enter on an empty save list).
    saveNames.count = 0;
    EXPECT_EQ(scan_characters(0), kScanOpenFailed);
    EXPECT_NE(scanOpenError, 0);
}

TEST_F(ScannerFileTest, FifoIsRefusedWithoutHanging) {
    ASSERT_EQ(mkfifo(folder_.file("pipe.sav").c_str(), 0600), 0);
    test::use_single_save(folder_.path(), "pipe.sav");
    EXPECT_EQ(scan_characters(0), kScanOpenFailed);
    EXPECT_FALSE(is_open(openSave));
}

TEST_F(ScannerFileTest, RescanStartsAfresh) {
    Bytes b;
    put(b, 0, record("hm01") + record("hm02"));
    put_anchor(b, 3000);
    ASSERT_TRUE(test::write_bytes(folder_.file("two.sav"), b));
    ASSERT_TRUE(test::write_bytes(folder_.file("none.sav"), Bytes(100, 'C')));
    test::use_single_save(folder_.path(), "two.sav");
    EXPECT_EQ(scan_characters(0), 2);
    test::use_single_save(folder_.path(), "none.sav");
    EXPECT_EQ(scan_characters(0), 0);
    EXPECT_EQ(characters.count, 0);
}

}  // namespace
}  // namespace qvn
