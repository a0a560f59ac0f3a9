// Fuzz target: the character scanner on any bytes must find exactly what
// the byte-by-byte reference scan finds (the first 100 characters, their
// names and anchors), and the character sort must give the order of the
// reference sort, every anchor with its name. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference_order.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so a read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    const unsigned char* start = bytes.empty() ? nullptr : bytes.data();
    int count = qvn::scan_buffer(start, static_cast<int64_t>(size));
    std::vector<qvn::oracle::OracleCharacter> want = qvn::oracle::oracle_scan(start, static_cast<int64_t>(size));
    size_t kept = want.size() < static_cast<size_t>(qvn::kCharacterSlots) ? want.size()
                                                                          : static_cast<size_t>(qvn::kCharacterSlots);
    if (count != qvn::characters.count) fail("returned count differs from the table's", count, "", 0, "", 0);
    if (static_cast<size_t>(count) != kept) {
        fail("character count", count, "", 0, std::to_string(kept) + " characters", 0);
    }
    for (int i = 0; i < count; ++i) {
        std::string name = slot_name(i);
        if (name != want[i].name || qvn::characters.anchors[i] != want[i].anchor) {
            fail("character", i, name, qvn::characters.anchors[i], want[i].name, want[i].anchor);
        }
    }
    check_sort(count);
    return 0;
}
