// The reference scan, transcribed step by step (see scan_oracle.h).
#include "support/common/scan_oracle.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "savedata/scanner.h"
#include "support/common/memory_save.h"

namespace qvn::oracle {

namespace {

constexpr int kEndOfFile = -1;  // equals no byte value
constexpr int kTab = 9;

// The open save file as one byte stream with a read position.
struct ByteStream {
    const unsigned char* data;
    int64_t size;
    int64_t position;
    bool endOfFile;

    // The flag rises when a read finds no byte, not when the last byte is taken, so loops on
    // endOfFile make one extra read and must accept kEndOfFile from it.
    int read() {
        if (position >= 0 && position < size) return data[position++];
        endOfFile = true;
        return kEndOfFile;
    }
    void seek(int64_t to) {
        position = to;
        endOfFile = false;
    }
};

// On a match the stream stands just past the marker; on a mismatch, just past the first byte that
// differed. Callers that need another place must seek.
bool match_marker(ByteStream& s, int64_t position, const char* marker) {
    s.seek(position);
    for (const char* m = marker; *m != 0; ++m) {
        if (s.read() != static_cast<unsigned char>(*m)) return false;
    }
    return true;
}

// The 10-byte name slot of the next free entry.
struct NameSlot {
    char bytes[10];
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

void store_text(NameSlot& slot, const char* text) {
    // Clears all ten bytes, so nothing of the previous record's name survives and a text of nine
    // bytes still ends in a zero.
    std::memset(slot.bytes, 0, sizeof slot.bytes);
    std::memcpy(slot.bytes, text, strnlen(text, sizeof slot.bytes - 1));
}

void read_record(ByteStream& s, NameSlot& slot, std::vector<OracleCharacter>& out) {
    // Kind code, and the number after a listed kind.
    int k0 = s.read();
    int k1 = s.read();
    unsigned char kind[2] = {static_cast<unsigned char>(k0), static_cast<unsigned char>(k1)};
    // Tested on the ints, because the cast above turns kEndOfFile into 0xFF, which a real byte may
    // also hold.
    bool kindRead = k0 != kEndOfFile && k1 != kEndOfFile;
    bool listed = kindRead && is_listed_kind(kind);
    int n0 = kEndOfFile, n1 = kEndOfFile;
    if (listed) {
        n0 = s.read();
        n1 = s.read();
    }
    unsigned char number[2] = {static_cast<unsigned char>(n0), static_cast<unsigned char>(n1)};
    bool numberRead = n0 != kEndOfFile && n1 != kEndOfFile;
    // A kind that is not listed has no number read for it; recruit_name then gets 0xFF 0xFF as the
    // number, and the stream stands two bytes earlier than after a listed kind.
    if (!kindRead || (listed && !numberRead)) {
        store_text(slot, "<UNKNOWN>");
    } else {
        store_text(slot, recruit_name(kind, number));
    }

    // Five bytes; a fifth 'c' may begin "customName".
    int fifth = kEndOfFile;
    for (int i = 0; i < 5; ++i) fifth = s.read();
    if (fifth == 'c') {
        int64_t q = s.position - 1;
        // When this fails, the anchor search goes on from just past the byte that differed, not
        // from the 'c'.
        if (match_marker(s, q, "customName")) {
            for (int i = 0; i < 12; ++i) s.read();
            int stored = 0;
            for (;;) {
                int b = s.read();
                if (b == kTab) break;
                if (s.endOfFile) return;  // cut off before its TAB: no character
                // At most nine bytes are stored, so the closing zero lands at index 9 at the
                // latest, the slot's last byte.
                if (stored < 9) slot.bytes[stored++] = static_cast<char>(b);
            }
            slot.bytes[stored] = 0;
        }
    }

    // Anchor search, onward from where the stream stands.
    while (!s.endOfFile) {
        if (s.read() != 'C') continue;
        int64_t p = s.position - 1;
        // The distance is tested before the second match so that the seek never goes below zero.
        // An anchor at 877 needs "Modifiers" at 0; one at 876 is passed over.
        if (match_marker(s, p, "Current Attributes") && p >= 877 && match_marker(s, p - 877, "Modifiers")) {
            out.push_back({slot.text(), p});
            return;
        }
        // Both matches moved the stream, and either may have set the end-of-file flag. Going back
        // to the byte after the 'C' clears it, so the search does not stop early.
        s.seek(p + 1);
    }
}

}  // namespace

std::vector<OracleCharacter> oracle_scan(const unsigned char* data, int64_t size) {
    std::vector<OracleCharacter> out;
    NameSlot slot{};
    ByteStream s{data, size, 0, false};
    while (!s.endOfFile) {
        if (s.read() != 'C') continue;
        int64_t r = s.position - 1;
        if (!match_marker(s, r, "CORE_rec_")) {
            s.seek(r + 1);
            continue;
        }
        read_record(s, slot, out);
        // Goes on right after this record's 'C', not after its anchor. Two records ahead of a
        // single anchor therefore yield two characters with the same anchor, and a record that ran
        // to the end of the file does not end the walk.
        s.seek(r + 1);
    }
    return out;
}

std::string scan_differences(const unsigned char* data, int64_t size, MarkerSearch search) {
    int count = scan_buffer(data, size, search);
    return table_differences(count, oracle_scan(data, size));
}

std::string windowed_scan_differences(const unsigned char* data, int64_t size, ScanWindows windows,
                                      MarkerSearch search) {
    int error = 0;
    int count = test::scan_memory_in_windows(data, size, windows, &error, search);
    if (count < 0) return "read failed with error " + std::to_string(error);
    return table_differences(count, oracle_scan(data, size));
}

std::string table_differences(int count, const std::vector<OracleCharacter>& expected) {
    // With 100 slots and 103 characters expected, 100 are compared entry by entry and leftOut must
    // be 3.
    size_t keep = std::min<size_t>(expected.size(), kCharacterSlots);
    std::ostringstream diff;
    if (static_cast<size_t>(count) != keep) diff << "count " << count << ", expected " << keep << "; ";
    if (static_cast<size_t>(characters.leftOut) != expected.size() - keep) {
        diff << "left out " << characters.leftOut << ", expected " << expected.size() - keep << "; ";
    }
    for (size_t i = 0; i < keep && i < static_cast<size_t>(count); ++i) {
        if (characters.names[i] != expected[i].name || characters.anchors[i] != expected[i].anchor) {
            diff << "entry " << i << " is {\"" << characters.names[i] << "\", " << characters.anchors[i] << "}; ";
        }
    }
    if (!diff.str().empty()) {
        diff << "expected ";
        for (const OracleCharacter& c : expected) diff << "{\"" << c.name << "\", " << c.anchor << "} ";
    }
    return diff.str();
}

}  // namespace qvn::oracle
