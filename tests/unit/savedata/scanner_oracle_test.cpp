// The scanner against the reference byte-by-byte walk on generated and
// randomly mutated files: every run checks a fixed, seeded set of files
// (set QVN_ORACLE_SEED to try another set; a failure prints its seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/common/memory_save.h"
#include "support/common/scan_oracle.h"

namespace qvn {
namespace {

using savegen::Bytes;
using Rng = std::mt19937_64;

constexpr int kFilesPerRun = 12000;

// Bytes that make partial and whole markers likely.
const char kRichAlphabet[] = "CORE_rec_customNameModifiersCurrent Attributes\tcCmM hbo01";

uint64_t below(Rng& rng, uint64_t n) { return n == 0 ? 0 : rng() % n; }
bool chance(Rng& rng, int percent) { return below(rng, 100) < static_cast<uint64_t>(percent); }

std::string rich_text(Rng& rng, size_t length, bool allowTab) {
    std::string s;
    while (s.size() < length) {
        char c = kRichAlphabet[below(rng, sizeof kRichAlphabet - 1)];
        if (c == '\t' && !allowTab) continue;
        s += c;
    }
    return s;
}

void append_rich(Bytes& out, Rng& rng, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        out.push_back(chance(rng, 80) ? static_cast<unsigned char>(kRichAlphabet[below(rng, sizeof kRichAlphabet - 1)])
                                      : static_cast<unsigned char>(rng()));
    }
}

// A marker as written: mostly exact, sometimes in another letter case, cut
// short, or missing.
std::string variant(Rng& rng, const std::string& marker, int exactPercent) {
    if (chance(rng, exactPercent)) return marker;
    switch (below(rng, 3)) {
        case 0: return savegen::other_case(marker, rng());
        case 1: return marker.substr(0, below(rng, marker.size()));
        default: return marker.substr(0, below(rng, marker.size())) + "X" + marker.substr(below(rng, marker.size()));
    }
}

savegen::RecordLayout random_record(Rng& rng) {
    static const char* const kKinds[] = {"hm", "hf", "tr", "go", "dc", "ra", "sm", "rv", "ro", "xx", "HM", "hM", "zz"};
    static const char* const kNumbers[] = {"01", "09", "10", "16", "17", "00", "05", "06", "bb", "b1", "1", ""};
    savegen::RecordLayout r;
    r.kind = kKinds[below(rng, sizeof kKinds / sizeof kKinds[0])];
    r.number = chance(rng, 85) ? kNumbers[below(rng, sizeof kNumbers / sizeof kNumbers[0])] : rich_text(rng, 2, true);
    r.hasCustomName = chance(rng, 55);
    r.customName = rich_text(rng, below(rng, 15), false);
    if (chance(rng, 8)) {
        // A record inside the name, its TAB somewhere among its own bytes.
        std::string inner = "CORE_rec_hm01abcdcustomName" + rich_text(rng, below(rng, 14), false) + "\t" +
                            rich_text(rng, below(rng, 6), false) + "\t";
        r.customName += inner;
        r.terminateName = false;
    }
    r.terminateName = chance(rng, 92);
    r.recordMarker = variant(rng, savegen::kRecordMarker, 92);
    r.customNameMarker = variant(rng, savegen::kCustomNameMarker, 80);
    return r;
}

// "Modifiers" and "Current Attributes" 877 bytes apart, sometimes spoilt,
// with small pieces (records among them) in between.
void append_anchor(Bytes& out, Rng& rng) {
    size_t start = out.size();
    std::string modifiers = variant(rng, savegen::kModifiersMarker, 85);
    savegen::append_text(out, modifiers);
    while (out.size() < start + 877) {
        if (chance(rng, 3)) {
            savegen::append_record(out, random_record(rng));
        } else {
            append_rich(out, rng, below(rng, 200));
        }
    }
    out.resize(start + 877 + below(rng, 100) / 98);  // now and then one byte too far
    if (chance(rng, 20)) {
        // A record whose reading ends right at the marker, or a byte either side.
        Bytes record;
        savegen::RecordLayout r = random_record(rng);
        savegen::append_record(record, r);
        if (!r.hasCustomName) record.push_back('X');
        size_t shift = below(rng, 3);
        if (record.size() + shift + 9 < 877) {
            std::copy(record.begin(), record.end(), out.end() - static_cast<long>(record.size() + shift));
        }
    }
    savegen::append_text(out, variant(rng, savegen::kAnchorMarker, 90));
}

void mutate(Bytes& b, Rng& rng) {
    static const char* const kPieces[] = {"CORE_rec_",     "customName", "Modifiers", "Current Attributes",
                                          "CORE_rec_hm01", "\t",         "C",         "c"};
    switch (below(rng, 6)) {
        case 0:  // change a byte
            if (!b.empty()) b[below(rng, b.size())] = static_cast<unsigned char>(rng());
            break;
        case 1: {  // drop a few bytes
            if (b.empty()) break;
            size_t at = below(rng, b.size());
            size_t n = std::min<size_t>(b.size() - at, 1 + below(rng, 8));
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            break;
        }
        case 2: {  // insert a marker or piece
            std::string piece = kPieces[below(rng, sizeof kPieces / sizeof kPieces[0])];
            size_t at = below(rng, b.size() + 1);
            b.insert(b.begin() + static_cast<long>(at), piece.begin(), piece.end());
            break;
        }
        case 3: {  // overwrite with a marker
            std::string piece = kPieces[below(rng, sizeof kPieces / sizeof kPieces[0])];
            if (b.size() < piece.size()) break;
            size_t at = below(rng, b.size() - piece.size() + 1);
            std::copy(piece.begin(), piece.end(), b.begin() + static_cast<long>(at));
            break;
        }
        case 4: {  // copy a span elsewhere
            if (b.size() < 2) break;
            size_t from = below(rng, b.size());
            size_t n = std::min<size_t>(b.size() - from, below(rng, 64));
            Bytes span(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
            size_t at = below(rng, b.size() + 1);
            b.insert(b.begin() + static_cast<long>(at), span.begin(), span.end());
            break;
        }
        default:  // cut anywhere
            b.resize(below(rng, b.size() + 1));
            break;
    }
}

Bytes random_file(Rng& rng) {
    Bytes out;
    uint64_t fillerState = rng();
    int pieces = 1 + static_cast<int>(below(rng, 14));
    for (int i = 0; i < pieces; ++i) {
        uint64_t kind = below(rng, 20);
        if (kind < 8) {
            savegen::append_record(out, random_record(rng));
        } else if (kind < 11) {
            append_anchor(out, rng);
        } else if (kind < 12) {
            // A full value block as the generator writes it.
            savegen::RecordLayout r = random_record(rng);
            r.withModifiers = chance(rng, 80);
            savegen::append_value_block(out, r, savegen::Filler::Text, fillerState);
        } else if (kind < 13) {
            // Records back to back.
            int n = 1 + static_cast<int>(below(rng, 40));
            for (int k = 0; k < n; ++k) savegen::append_text(out, "CORE_rec_hm01");
        } else {
            append_rich(out, rng, below(rng, 300));
        }
    }
    int mutations = static_cast<int>(below(rng, 4));
    for (int i = 0; i < mutations; ++i) mutate(out, rng);
    if (chance(rng, 25)) out.resize(below(rng, out.size() + 1));
    return out;
}

// Empty when the scanner agrees with the reference walk, else what differs.
std::string compare(const Bytes& b) { return oracle::scan_differences(b.data(), static_cast<int64_t>(b.size())); }

std::string compare_windowed(const Bytes& b, ScanWindows windows, MarkerSearch search = MarkerSearch::Vector) {
    return oracle::windowed_scan_differences(b.data(), static_cast<int64_t>(b.size()), windows, search);
}

std::string describe(ScanWindows w) {
    return "windows of " + std::to_string(w.length) + " bytes, the first of " + std::to_string(w.first);
}

uint64_t run_seed() {
    const char* text = std::getenv("QVN_ORACLE_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : 0x51A7E5EEDull;
}

// The table full, and one more record at every position around the last
// anchor of the save: it is counted among the characters not listed only
// where its anchor search, which begins a few bytes after its 'C', starts
// at or before that anchor; never one past it. On every path.
TEST(ScannerOracleTest, ARecordAroundTheLastAnchorIsCountedOnlyWhereItReachesIt) {
    const Bytes base = savegen::records_then_anchor(4000);
    const std::string anchor = "Current Attributes";
    const std::string record = "CORE_rec_hm01";
    int64_t last = -1;
    for (int64_t p = 0; p + static_cast<int64_t>(anchor.size()) <= static_cast<int64_t>(base.size()); ++p) {
        if (std::equal(anchor.begin(), anchor.end(), base.begin() + p)) last = p;
    }
    ASSERT_GT(last, 0);
    for (int64_t offset = -40; offset <= 30; ++offset) {
        int64_t at = last + offset;
        int64_t length = static_cast<int64_t>(record.size());
        if (at + length > last && at < last + static_cast<int64_t>(anchor.size())) continue;  // over the anchor
        Bytes b = base;
        if (b.size() < static_cast<size_t>(at + length + 40)) b.resize(static_cast<size_t>(at + length + 40), 0);
        std::copy(record.begin(), record.end(), b.begin() + at);
        for (MarkerSearch search : {MarkerSearch::Vector, MarkerSearch::Vector16, MarkerSearch::Portable}) {
            EXPECT_EQ(oracle::scan_differences(b.data(), static_cast<int64_t>(b.size()), search), "")
                << "a record " << offset << " bytes from the last anchor";
        }
    }
}

TEST(ScannerOracleTest, AgreesOnGeneratedAndMutatedFiles) {
    uint64_t seed = run_seed();
    Rng rng(seed);
    int withCharacters = 0;
    for (int i = 0; i < kFilesPerRun; ++i) {
        uint64_t fileSeed = rng();
        Rng fileRng(fileSeed);
        Bytes b = random_file(fileRng);
        std::string diff = compare(b);
        ASSERT_EQ(diff, "") << "file " << i << " of run seed " << seed << " (file seed " << fileSeed << ", " << b.size()
                            << " bytes)";
        if (characters.count > 0) ++withCharacters;
    }
    // The generator must give the scanner real work: most files hold characters.
    EXPECT_GT(withCharacters, kFilesPerRun / 4);
}

// The windowed scan on the same files, each cut into windows of a length
// of its own (from one byte, so that nearly every marker crosses an edge,
// to more than the file), searched along any of the three paths.
TEST(ScannerOracleTest, WindowedAgreesOnGeneratedAndMutatedFiles) {
    uint64_t seed = run_seed();
    Rng rng(seed);
    const MarkerSearch kSearches[] = {MarkerSearch::Vector, MarkerSearch::Vector16, MarkerSearch::Portable};
    for (int i = 0; i < kFilesPerRun; ++i) {
        uint64_t fileSeed = rng();
        Rng fileRng(fileSeed);
        Bytes b = random_file(fileRng);
        int64_t length = 1 + static_cast<int64_t>(chance(rng, 50) ? below(rng, 64) : below(rng, 3000));
        ScanWindows windows{length, 1 + static_cast<int64_t>(below(rng, static_cast<uint64_t>(length)))};
        MarkerSearch search = kSearches[below(rng, 3)];
        ASSERT_EQ(compare_windowed(b, windows, search), "")
            << "file " << i << " of run seed " << seed << " (file seed " << fileSeed << ", " << b.size() << " bytes), "
            << describe(windows) << ", search " << static_cast<int>(search);
    }
}

TEST(ScannerOracleTest, AgreesOnEveryCutOfATypicalSave) {
    savegen::SaveLayout layout = savegen::typical_save(3, true, 0, 7);
    layout.records[1].ownAnchor = false;      // shares the third record's anchor
    layout.records[2].withModifiers = false;  // ... which does not qualify, so both reach past it
    savegen::RecordLayout last;
    last.kind = "ro";
    last.number = "bb";
    layout.records.push_back(last);
    savegen::Generated g = savegen::generate(layout);
    Bytes whole = g.bytes;
    for (size_t cut = 0; cut <= whole.size(); cut += 7) {
        Bytes b(whole.begin(), whole.begin() + static_cast<long>(cut));
        ASSERT_EQ(compare(b), "") << "cut at " << cut;
    }
    ASSERT_EQ(compare(whole), "");
    // The second and third records reach past the spoilt anchor to the last one's.
    ASSERT_EQ(characters.count, 4);
    EXPECT_EQ(characters.anchors[0], g.anchors[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(characters.anchors[i], g.anchors[3]) << i;
    EXPECT_STREQ(characters.names[3], "HR1205");
}

// Where windows may cut a save: at every offset of every marker, from its
// first byte to just past its reach (for a record, its fixed part and the
// name slot's nine bytes: 1 + kWindowAfter), and on either side of every TAB.
std::vector<int64_t> marker_edges(const Bytes& b) {
    const struct {
        std::string text;
        int64_t reach;
    } kMarkers[] = {{savegen::kRecordMarker, 1 + kWindowAfter},
                    {savegen::kCustomNameMarker, 10},
                    {savegen::kAnchorMarker, 18},
                    {savegen::kModifiersMarker, 9},
                    {"\t", 1}};
    std::set<int64_t> edges;
    for (const auto& m : kMarkers) {
        for (auto at = std::search(b.begin(), b.end(), m.text.begin(), m.text.end()); at != b.end();
             at = std::search(at + 1, b.end(), m.text.begin(), m.text.end())) {
            int64_t p = at - b.begin();
            for (int64_t o = 0; o <= m.reach && p + o <= static_cast<int64_t>(b.size()); ++o) edges.insert(p + o);
        }
    }
    return {edges.begin(), edges.end()};
}

// The saves of the sweep: characters with and without custom names, kinds
// listed and not, records sharing an anchor and one whose anchor is spoilt,
// a custom name longer than the window and than the read past it, a name
// whose TAB comes only after the last anchor, and more records than the
// table holds; names of nine bytes and more, so that the slot's every byte
// is read.
std::vector<Bytes> sweep_saves() {
    std::vector<Bytes> saves;
    savegen::SaveLayout layout = savegen::typical_save(3, true, 0, 7);
    layout.records[1].ownAnchor = false;
    layout.records[2].withModifiers = false;
    savegen::RecordLayout r;
    r.kind = "ro";
    r.number = "bb";
    layout.records.push_back(r);
    r = {};
    r.kind = "xx";
    r.number = "";
    r.hasCustomName = true;
    r.customName = "Ulla";
    layout.records.push_back(r);
    r = {};
    r.kind = "hf";
    r.hasCustomName = true;
    r.customName = "Christabel";  // the slot keeps "Christabe"
    layout.records.push_back(r);
    r.number = "02";
    r.customName = "Marguerite" + std::string(9000, 'n');
    layout.records.push_back(r);
    saves.push_back(savegen::generate(layout).bytes);

    Bytes tail = saves.back();
    savegen::RecordLayout late;
    late.hasCustomName = true;
    late.customName = "Late";
    late.terminateName = false;
    savegen::append_record(tail, late);  // its name runs on past the last anchor...
    uint64_t state = 1;
    savegen::RecordLayout next;
    savegen::append_value_block(tail, next, savegen::Filler::Text, state);
    savegen::append_text(tail, "\t");  // ... to a TAB after it
    saves.push_back(tail);

    Bytes many;
    for (int i = 0; i < 105; ++i) {
        savegen::RecordLayout each;
        each.number = i % 7 == 0 ? "02" : "01";
        each.hasCustomName = i % 5 == 0;
        each.customName = "Namesake" + std::to_string(i);
        savegen::append_record(many, each);
    }
    savegen::append_value_block(many, savegen::RecordLayout{}, savegen::Filler::Text, state);
    saves.push_back(many);
    return saves;
}

// Windows of every length around the markers' spans, each placed so that an
// edge falls at every offset of every marker in turn: the windowed scan
// finds what the reference walk finds, whatever the windows cut.
TEST(ScannerOracleTest, WindowEdgesAtEveryOffsetOfEveryMarker) {
    const int64_t kLengths[] = {1, 2, 8, 9, 10, 17, 18, 19, 47, 48, 49, 876, 877, 878, 925, 926, 927, 4097};
    std::vector<Bytes> saves = sweep_saves();
    for (size_t k = 0; k < saves.size(); ++k) {
        const Bytes& b = saves[k];
        std::vector<oracle::OracleCharacter> expected = oracle::oracle_scan(b.data(), static_cast<int64_t>(b.size()));
        ASSERT_GE(expected.size(), 4u) << "save " << k;
        std::vector<int64_t> edges = marker_edges(b);
        for (int64_t length : kLengths) {
            std::set<int64_t> firsts;  // the first window's length that puts an edge at each
            for (int64_t e : edges) firsts.insert(e % length == 0 ? length : e % length);
            for (int64_t first : firsts) {
                ScanWindows windows{length, first};
                int error = 0;
                int count = test::scan_memory_in_windows(b.data(), static_cast<int64_t>(b.size()), windows, &error);
                ASSERT_EQ(oracle::table_differences(count, expected), "") << "save " << k << ", " << describe(windows);
            }
        }
    }
}

TEST(ScannerOracleTest, AgreesPastTheHundredthCharacter) {
    Rng rng(99);
    for (int round = 0; round < 20; ++round) {
        Bytes b;
        int records = 90 + static_cast<int>(below(rng, 40));
        for (int i = 0; i < records; ++i) {
            savegen::append_record(b, random_record(rng));
            if (chance(rng, 10)) append_anchor(b, rng);
        }
        append_anchor(b, rng);
        ASSERT_EQ(compare(b), "") << "round " << round;
    }
}

}  // namespace
}  // namespace qvn
