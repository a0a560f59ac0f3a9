// The character scanner. A save is searched for "CORE_rec_" records; each is
// named from the recruit table or its custom name, and its anchor is the
// first qualifying "Current Attributes" marker (with "Modifiers" 877 bytes
// before it) from where the record's reading left off, wherever that is.
//
// The result equals a byte-by-byte walk of the file with a re-search from
// every record's 'C', but the cost is linear in the file: the file is
// searched in memory with memchr, and the anchor searches of the records
// that find one are answered together, in order of their starting
// positions, by one forward sweep over the anchors.
#include "savedata/scanner.h"

#include <cstring>

#include "savedata/bubble_sort.h"
#include "savedata/save_list.h"
#include "savedata/stored_value.h"

namespace qvn {

CharacterTable characters;
int scanOpenError;

namespace {

// Positions are signed 32-bit: only this many leading bytes of a larger
// file are scanned, so every anchor and every value position fits.
constexpr int64_t kScanLimit = 2147483647;

constexpr char kRecordMarker[] = "CORE_rec_";
constexpr char kCustomNameMarker[] = "customName";
constexpr char kAnchorMarker[] = "Current Attributes";
constexpr char kModifiersMarker[] = "Modifiers";
constexpr int kRecordLength = 9;
constexpr int kCustomNameLength = 10;
constexpr int kAnchorLength = 18;
constexpr int kModifiersLength = 9;
constexpr int64_t kModifiersDistance = 877;
constexpr int kSkippedAfterCustomName = 12;
constexpr int kNameLength = kCharacterNameSize - 1;

struct Recruits {
    char kind[3];
    int count;
    const char* names[16];
};

const Recruits kRecruits[] = {
    {"hm", 16, {"Robin", "Slim", "Rage", "Stein", "Jax", "Brian", "Max", "Stoma", "Stitch",
                "John", "Trevor", "Kevin", "Shaky", "Stumpy", "Ed", "Karl"}},
    {"hf", 16, {"Fran", "Stevie", "Farsight", "Vector", "Ice", "Jo", "Alice", "Box", "Clarise",
                "Mandy", "Torn", "Beth", "Kaisa", "Debbie", "Rebecca", "Peta"}},
    {"tr", 5, {"Target", "Sharon", "Keith", "Slicer", "Fleetfoot"}},
    {"go", 6, {"Babs", "Dillon", "Billy Bob", "Frank", "Martin", "Harold"}},
    {"dc", 4, {"Shaav", "Krldraav", "Shriek", "Mother"}},
    {"ra", 5, {"Creeper", "Pain", "Hurt", "Malice", "Boomer"}},
    {"sm", 5, {"Chuck", "Pump", "Toni", "Bob", "Cookie"}},
    {"rv", 4, {"Mac", "Dos", "Hardrive", "Seedee"}},
    {"ro", 1, {"HR1205"}},  // numbered "bb", not by digits
};
constexpr char kUnknownName[] = "<UNKNOWN>";

const Recruits* find_kind(const unsigned char kind[2]) {
    for (const Recruits& r : kRecruits) {
        if (kind[0] == static_cast<unsigned char>(r.kind[0]) &&
            kind[1] == static_cast<unsigned char>(r.kind[1])) {
            return &r;
        }
    }
    return nullptr;
}

// How far past a failed candidate the next occurrence can start at the
// earliest (Horspool's rule): one that overlaps the candidate's last byte
// must hold that byte where the marker does. So a run of candidates, such
// as a flood of 'C', is crossed up to a marker's length at a time.
int64_t shift_after_mismatch(unsigned char windowLast, const char* marker, int length) {
    for (int i = length - 2; i >= 0; --i) {
        if (static_cast<unsigned char>(marker[i]) == windowLast) return length - 1 - i;
    }
    return length;
}

// The first occurrence of `marker` at or after `from`, or -1: memchr finds
// each candidate first byte and memcmp tests it. The markers are at most 18
// bytes long, so this is linear in the bytes searched whatever they hold.
int64_t find_marker(const unsigned char* data, int64_t size, int64_t from, const char* marker,
                    int length) {
    if (from < 0) from = 0;
    int64_t last = size - length;  // the last position where the marker fits
    const unsigned char first = static_cast<unsigned char>(marker[0]);
    while (from <= last) {
        const void* hit = std::memchr(data + from, first, static_cast<size_t>(last - from + 1));
        if (hit == nullptr) return -1;
        int64_t p = static_cast<const unsigned char*>(hit) - data;
        if (std::memcmp(data + p + 1, marker + 1, static_cast<size_t>(length - 1)) == 0) return p;
        from = p + shift_after_mismatch(data[p + length - 1], marker, length);
    }
    return -1;
}

bool is_anchor(const unsigned char* data, int64_t size, int64_t p) {
    return p >= kModifiersDistance &&
           match_marker(data, size, p, kAnchorMarker, kAnchorLength) &&
           match_marker(data, size, p - kModifiersDistance, kModifiersMarker, kModifiersLength);
}

// The first qualifying anchor at or after `from`, or -1.
int64_t next_anchor(const unsigned char* data, int64_t size, int64_t from) {
    for (int64_t p = find_marker(data, size, from, kAnchorMarker, kAnchorLength); p >= 0;
         p = find_marker(data, size, p + 1, kAnchorMarker, kAnchorLength)) {
        if (is_anchor(data, size, p)) return p;
    }
    return -1;
}

// The last qualifying anchor of the file, or -1. An anchor search that
// starts after it finds nothing, so its record yields no character.
int64_t last_anchor(const unsigned char* data, int64_t size) {
    int64_t last = -1;
    for (int64_t p = next_anchor(data, size, 0); p >= 0; p = next_anchor(data, size, p + 1)) last = p;
    return last;
}

// The first TAB at or after `from`, remembering the last answer. Records
// lie at least nine bytes apart and their names start 37 or 39 bytes after
// them, so the searches of consecutive records start in ascending order and
// each byte is looked at once, however many custom names run on without a
// TAB. A search that starts before the remembered one is simply done afresh.
struct TabSearch {
    int64_t from;  // no TAB in [from, tab)
    int64_t tab;   // the TAB found there, or the file size when there is none
    bool valid;
};

int64_t next_tab(const unsigned char* data, int64_t size, int64_t from, TabSearch& memo) {
    if (from >= size) return -1;
    if (!memo.valid || from < memo.from || from > memo.tab) {
        const void* hit = std::memchr(data + from, 9, static_cast<size_t>(size - from));
        memo = {from, hit == nullptr ? size : static_cast<const unsigned char*>(hit) - data, true};
    }
    return memo.tab < size ? memo.tab : -1;
}

// Reads the record whose "CORE_rec_" begins at `r`: stores its name into
// `name` and returns where its anchor search starts, or -1 when the end of
// the file comes first (the record then yields no character).
int64_t read_record(const unsigned char* data, int64_t size, int64_t r, char* name,
                    TabSearch& tabs) {
    int64_t p = r + kRecordLength;
    if (p + 2 > size) return -1;
    const unsigned char* kind = data + p;
    p += 2;
    const unsigned char* number = kind;  // not read after an unlisted kind
    if (find_kind(kind) != nullptr) {
        if (p + 2 > size) return -1;
        number = data + p;
        p += 2;
    }
    const char* recruit = recruit_name(kind, number);
    std::memcpy(name, recruit, std::strlen(recruit) + 1);

    // The fifth of the next five bytes: a 'c' there may begin "customName".
    int64_t q = p + 4;
    if (q >= size) return -1;
    if (data[q] != 'c') return q + 1;
    for (int j = 1; j < kCustomNameLength; ++j) {
        if (q + j >= size) return -1;
        if (data[q + j] != static_cast<unsigned char>(kCustomNameMarker[j])) return q + j + 1;
    }

    // A custom name: twelve bytes skipped, then the name up to a TAB. Only
    // the first nine bytes fit the slot; the rest is read past.
    int64_t start = q + kCustomNameLength + kSkippedAfterCustomName;
    int64_t tab = next_tab(data, size, start, tabs);
    if (tab < 0) return -1;
    int64_t length = tab - start;
    if (length > kNameLength) length = kNameLength;
    std::memcpy(name, data + start, static_cast<size_t>(length));
    name[length] = 0;
    return tab + 1;
}

}  // namespace

bool match_marker(const unsigned char* data, int64_t size, int64_t position, const char* marker,
                  int length) {
    if (position < 0 || position > size - length) return false;
    return std::memcmp(data + position, marker, static_cast<size_t>(length)) == 0;
}

bool is_listed_kind(const unsigned char kind[2]) { return find_kind(kind) != nullptr; }

const char* recruit_name(const unsigned char kind[2], const unsigned char number[2]) {
    const Recruits* r = find_kind(kind);
    if (r == nullptr) return kUnknownName;
    if (r->kind[0] == 'r' && r->kind[1] == 'o') {
        return (number[0] == 'b' && number[1] == 'b') ? r->names[0] : kUnknownName;
    }
    if (number[0] < '0' || number[0] > '9' || number[1] < '0' || number[1] > '9') return kUnknownName;
    int n = (number[0] - '0') * 10 + (number[1] - '0');
    return (n >= 1 && n <= r->count) ? r->names[n - 1] : kUnknownName;
}

int scan_buffer(const unsigned char* data, int64_t size) {
    characters.count = 0;
    if (data == nullptr || size <= 0) return 0;
    if (size > kScanLimit) size = kScanLimit;
    int64_t last = last_anchor(data, size);
    if (last < 0) return 0;

    // Every record, in file order; the first 100 that will find an anchor
    // keep their names and the start of their anchor search.
    int64_t starts[kCharacterSlots];
    int count = 0;
    TabSearch tabs{0, 0, false};
    for (int64_t r = find_marker(data, size, 0, kRecordMarker, kRecordLength);
         r >= 0 && count < kCharacterSlots;
         r = find_marker(data, size, r + 1, kRecordMarker, kRecordLength)) {
        int64_t start = read_record(data, size, r, characters.names[count], tabs);
        if (start < 0 || start > last) continue;
        starts[count++] = start;
    }

    // Answer the anchor searches in ascending order of their starts: each
    // takes the anchor the previous one found when it lies at or after its
    // own start, so the anchors are walked once.
    int order[kCharacterSlots];
    for (int i = 0; i < count; ++i) {
        int j = i;
        while (j > 0 && starts[order[j - 1]] > starts[i]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    int64_t found = -1;
    for (int i = 0; i < count; ++i) {
        int64_t start = starts[order[i]];
        if (found < start) found = next_anchor(data, size, start);
        characters.anchors[order[i]] = static_cast<int32_t>(found);
    }
    characters.count = count;
    return count;
}

int scan_characters(int entry) {
    characters.count = 0;
    scanOpenError = 0;
    close_open_save();
    const char* hostName = (entry >= 0 && entry < saveNames.count) ? saveNames.hostNames[entry] : "";
    HostFile file = host_open_save(saveFolderPath, hostName, &scanOpenError);
    if (!is_open(file)) return kScanOpenFailed;
    openSave = file;
    int64_t size = 0;
    int readError = 0;
    const unsigned char* data = host_map_file(file, &size, &readError);
    if (data == nullptr && readError != 0) {
        // Not read is not "no characters": said as a failure to open.
        close_open_save();
        scanOpenError = readError;
        return kScanOpenFailed;
    }
    int count = scan_buffer(data, size);
    host_unmap_file(data, size);
    return count;
}

void sort_characters(int count) {
    bubble_sort_names(
        count, [](int i) { return characters.names[i]; },
        [](int i) {
            exchange_slots(characters.names[i], characters.names[i + 1]);
            int32_t anchor = characters.anchors[i];
            characters.anchors[i] = characters.anchors[i + 1];
            characters.anchors[i + 1] = anchor;
        });
}

}  // namespace qvn
