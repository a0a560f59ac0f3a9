// The scanner's ways of searching the markers, the vector paths and the
// portable one, against the reference byte-by-byte walk: on the floods the
// benchmarks time, on markers at every position around the ends of the
// file and of a block of sixteen and where the vector steps begin, and on
// seeded random bytes rich in marker pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/common/scan_oracle.h"

namespace qvn {
namespace {

using savegen::Bytes;

void put(Bytes& b, int64_t at, const std::string& text) {
    if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
    for (size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<unsigned char>(text[i]);
}

// Empty when the scan along `search` gives what the reference walk gives.
std::string compare(const Bytes& b, MarkerSearch search) {
    return oracle::scan_differences(b.data(), static_cast<int64_t>(b.size()), search);
}

// Vector is the 32-byte build where the processor has AVX2.
void expect_every_path_agrees(const Bytes& b, const std::string& what) {
    EXPECT_EQ(compare(b, MarkerSearch::Vector), "") << what << ", vector path";
    EXPECT_EQ(compare(b, MarkerSearch::Vector16), "") << what << ", 16-byte vector path";
    EXPECT_EQ(compare(b, MarkerSearch::Portable), "") << what << ", portable path";
}

constexpr char kRecord[] = "CORE_rec_hm01abcd";

TEST(MarkerWalkTest, FloodsGiveTheReferenceResult) {
    struct Case {
        const char* name;
        Bytes bytes;
        int characters;
    };
    Bytes oneThenRecords;
    put(oneThenRecords, 0, kRecord);
    put(oneThenRecords, 1000 - 877, "Modifiers");
    put(oneThenRecords, 1000, "Current Attributes");
    Bytes records = savegen::record_flood(5000);
    oneThenRecords.insert(oneThenRecords.end(), records.begin(), records.end());
    Bytes bareAnchors;
    put(bareAnchors, 0, kRecord);
    for (int64_t p = 100; p + 18 <= 6000; p += 18) put(bareAnchors, p, "Current Attributes");
    Bytes allAnchors = bareAnchors;
    put(allAnchors, 1000 - 877, "Modifiers");
    const Case cases[] = {
        {"record flood", savegen::record_flood(6000), 0},
        {"C flood", savegen::c_flood(6000), 0},
        {"anchor flood", savegen::anchor_flood(6000), 1},
        {"one character, then a record flood", oneThenRecords, 1},
        {"anchors without Modifiers", bareAnchors, 0},
        {"anchors, one with Modifiers", allAnchors, 1},
        {"generated: one character, then a record flood", savegen::character_then_record_flood(6000), 1},
        {"generated: anchors without Modifiers", savegen::bare_anchor_flood(6000), 0},
    };
    for (const Case& c : cases) {
        expect_every_path_agrees(c.bytes, c.name);
        EXPECT_EQ(scan_buffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.characters) << c.name;
    }
}

// The benchmarks' worst cases, small: every near miss (each byte of each
// marker broken in turn, so a candidate fails only that byte's test) and
// the patterns of candidates that pass the vector tests.
TEST(MarkerWalkTest, NearMissesAndProbePatternsGiveTheReferenceResult) {
    struct Case {
        std::string name;
        Bytes bytes;
        int characters;
    };
    std::vector<Case> cases;
    const savegen::NearMiss kinds[] = {savegen::NearMiss::Record, savegen::NearMiss::Anchor,
                                       savegen::NearMiss::Modifiers};
    for (savegen::NearMiss kind : kinds) {
        for (int broken = 0; broken < savegen::near_miss_length(kind); ++broken) {
            cases.push_back({"near miss " + std::to_string(static_cast<int>(kind)) + "/" + std::to_string(broken),
                             savegen::near_miss_flood(kind, broken, 9000), 2});
        }
    }
    cases.push_back({"Cx_", savegen::spaced_probe_flood(9000), 2});
    cases.push_back({"CsxM, waiting", savegen::anchor_probe_flood(9000, true), 2});
    cases.push_back({"CsxM, no anchor", savegen::anchor_probe_flood(9000, false), 0});
    cases.push_back({"records then the anchor", savegen::records_then_anchor(9000), 100});
    cases.push_back({"anchors without records", savegen::anchors_without_records(9000), 0});
    for (const Case& c : cases) {
        expect_every_path_agrees(c.bytes, c.name);
        EXPECT_EQ(scan_buffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.characters) << c.name;
    }
}

// More than four anchor candidates in a step that pass the vector tests
// ('C', 's' 17 on, 'M' 877 back, every 7 bytes), with whole anchors
// among them at every position of a step: only a 'C' without another
// 'C' close after it can be one, and none is lost.
TEST(MarkerWalkTest, ManyAnchorCandidatesInAStep) {
    for (int shift = 0; shift < 64; shift += 5) {
        Bytes b(4000, 0);
        for (int64_t p = 0; p + 18 <= 4000; p += 7) {
            b[p] = 'C';
            if (p + 17 < 4000) b[p + 17] = 's';
            if (p >= 877) b[p - 877] = 'M';
        }
        put(b, 100, kRecord);
        int64_t anchor = 2000 + shift;
        put(b, anchor - 877, "Modifiers");
        put(b, anchor, "Current Attributes");
        expect_every_path_agrees(b, "shift " + std::to_string(shift));
    }
}

// A record and its anchor, the anchor moved over every position of two
// blocks, and the file ending at every byte after the anchor's start: a
// marker that straddles a block or ends the file is found all the same.
TEST(MarkerWalkTest, MarkersAtEveryPositionNearBlockAndFileEnds) {
    for (int shift = 0; shift < 32; ++shift) {
        Bytes b(2000, 'C');  // the first byte of both markers everywhere
        put(b, 3 + shift, kRecord);
        int64_t anchor = 1200 + shift;
        put(b, anchor - 877, "Modifiers");
        put(b, anchor, "Current Attributes");
        for (int64_t end = anchor + 16; end <= anchor + 60; ++end) {
            Bytes cut(b.begin(), b.begin() + end);
            expect_every_path_agrees(cut, "shift " + std::to_string(shift) + ", end " + std::to_string(end));
        }
    }
}

// Vector steps start 877 bytes into the file, where a step's look 877 bytes
// back for "Modifiers" stays in the file; the markers before are tested one
// 'C' at a time. A record and an anchor moved over the positions around that
// start, among 'C's everywhere, are found all the same.
TEST(MarkerWalkTest, MarkersWhereTheVectorStepsBegin) {
    for (int64_t at = 877 - 70; at <= 877 + 70; at += 3) {
        Bytes b(3000, 'C');
        put(b, at, kRecord);
        put(b, 2500 - 877, "Modifiers");
        put(b, 2500, "Current Attributes");
        expect_every_path_agrees(b, "record at " + std::to_string(at));
    }
    for (int64_t at = 877; at <= 877 + 80; at += 2) {
        Bytes b(3000, 'C');
        put(b, 5, kRecord);
        put(b, at - 877, "Modifiers");
        put(b, at, "Current Attributes");
        expect_every_path_agrees(b, "anchor at " + std::to_string(at));
    }
}

// Records in the last bytes of a file, each a little shorter, after an anchor.
TEST(MarkerWalkTest, RecordsCutByTheEndOfTheFile) {
    for (int tail = 0; tail <= 40; ++tail) {
        Bytes b;
        put(b, 0, kRecord);
        put(b, 1000 - 877, "Modifiers");
        put(b, 1000, "Current Attributes");
        put(b, 1100, std::string("CORE_rec_hm02abcdcustomName") + std::string(12, 'x') + "Vee\t");
        b.resize(1100 + tail);
        expect_every_path_agrees(b, "tail " + std::to_string(tail));
    }
}

TEST(MarkerWalkTest, RandomMarkerRichBytes) {
    static const char kPieces[] = "CORE_rec_hm01customNameCurrent AttributesModifiers\tsC_";
    std::mt19937_64 rng(0x5EA4C4);
    for (int i = 0; i < 400; ++i) {
        Bytes b;
        size_t length = 900 + rng() % 2500;
        while (b.size() < length) {
            switch (rng() % 6) {
                case 0: put(b, static_cast<int64_t>(b.size()), "CORE_rec_hm01abcd"); break;
                case 1: put(b, static_cast<int64_t>(b.size()), "Current Attributes"); break;
                case 2: put(b, static_cast<int64_t>(b.size()), "Modifiers"); break;
                default: b.push_back(static_cast<unsigned char>(kPieces[rng() % (sizeof kPieces - 1)]));
            }
        }
        // Qualifying anchors where a Modifiers happens to lie 877 bytes back.
        for (int k = 0; k < 3; ++k) {
            int64_t anchor = 877 + static_cast<int64_t>(rng() % (b.size() - 877 - 18));
            put(b, anchor - 877, "Modifiers");
            put(b, anchor, "Current Attributes");
        }
        expect_every_path_agrees(b, "file " + std::to_string(i));
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace qvn
