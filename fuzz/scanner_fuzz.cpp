// Fuzz target: the character scanner on any bytes, on them in memory and
// read in windows, must find exactly what the byte-by-byte reference scan
// finds (the first 100 characters, their names and anchors), and the
// character sort must give the order of the reference sort, every anchor
// with its name. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference_order.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "support/common/memory_save.h"
#include "support/common/scan_oracle.h"

namespace {

[[noreturn]] void fail(const char* what, int index, const std::string& got, long long gotAnchor,
                       const std::string& want, long long wantAnchor) {
    std::fprintf(stderr, "scanner differs from the reference scan: %s at entry %d\n", what, index);
    std::fprintf(stderr, "  scanner:   \"%s\" anchor %lld\n", got.c_str(), gotAnchor);
    std::fprintf(stderr, "  reference: \"%s\" anchor %lld\n", want.c_str(), wantAnchor);
    std::abort();
}

std::string slot_name(int i) {
    const char* name = qvn::characters.names[i];
    size_t length = strnlen(name, qvn::kCharacterNameSize);
    if (length == static_cast<size_t>(qvn::kCharacterNameSize)) {
        fail("name slot without terminator", i, std::string(name, length), qvn::characters.anchors[i], "", 0);
    }
    return std::string(name, length);
}

// The sort must give exactly the order of the reference bubble sort, each
// anchor moving with its name.
void check_sort(int count) {
    struct Entry {
        std::string name;
        int32_t anchor;
    };
    std::vector<Entry> want;
    for (int i = 0; i < count; ++i) want.push_back({slot_name(i), qvn::characters.anchors[i]});
    qvn::fuzz::reference_sort(want);
    qvn::sort_characters(count);
    for (int i = 0; i < count; ++i) {
        std::string name = slot_name(i);
        if (name != want[i].name || qvn::characters.anchors[i] != want[i].anchor) {
            fail("sorted character", i, name, qvn::characters.anchors[i], want[i].name, want[i].anchor);
        }
    }
}

// The table a scan that returned `count` left must hold the first 100 of
// the reference scan's characters.
void check_table(const char* form, int count, const std::vector<qvn::oracle::OracleCharacter>& want) {
    size_t kept = want.size() < static_cast<size_t>(qvn::kCharacterSlots) ? want.size()
                                                                          : static_cast<size_t>(qvn::kCharacterSlots);
    if (count != qvn::characters.count) fail("returned count differs from the table's", count, form, 0, "", 0);
    if (static_cast<size_t>(count) != kept) {
        fail("character count", count, form, 0, std::to_string(kept) + " characters", 0);
    }
    for (int i = 0; i < count; ++i) {
        std::string name = slot_name(i);
        if (name != want[i].name || qvn::characters.anchors[i] != want[i].anchor) {
            fail(form, i, name, qvn::characters.anchors[i], want[i].name, want[i].anchor);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so a read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    const unsigned char* start = bytes.empty() ? nullptr : bytes.data();
    std::vector<qvn::oracle::OracleCharacter> want = qvn::oracle::oracle_scan(start, static_cast<int64_t>(size));
    // The windowed scan, in windows of a length the input's size picks (from
    // one byte on), reading the copy through a reader that stops at its end.
    int64_t length = 1 + static_cast<int64_t>((size * 2654435761u) % 1500);
    qvn::ScanWindows windows{length, 1 + static_cast<int64_t>(size) % length};
    int error = 0;
    int windowed = qvn::test::scan_memory_in_windows(start, static_cast<int64_t>(size), windows, &error);
    if (windowed < 0) fail("windowed scan failed to read", error, "", 0, "", 0);
    check_table("character of the windowed scan", windowed, want);
    int count = qvn::scan_buffer(start, static_cast<int64_t>(size));
    check_table("character", count, want);
    check_sort(count);
    return 0;
}
