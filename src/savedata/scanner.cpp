// The character scanner. A save is searched for "CORE_rec_" records; each is
// named from the recruit table or its custom name, and its anchor is the
// first qualifying "Current Attributes" marker (with "Modifiers" 877 bytes
// before it) from where the record's reading left off, wherever that is.
//
// The result equals a byte-by-byte walk of the file with a re-search from
// every record's 'C', but the cost is linear in the file: the file is
// searched in memory, first backwards for the last qualifying anchor, then
// once forwards up to it, where the anchor searches of the records are
// answered together, in order of their starting positions.
#include "savedata/scanner.h"

#include <cstdio>
#include <cstring>

#include "host/files.h"
#include "savedata/bubble_sort.h"
#include "savedata/marker_walk.h"
#include "savedata/save_list.h"
#include "savedata/stored_value.h"

namespace qvn {

CharacterTable characters;
int scanOpenError;

namespace {

constexpr char kCustomNameMarker[] = "customName";
constexpr int kCustomNameLength = 10;
constexpr int kSkippedAfterCustomName = 12;
constexpr int kNameLength = kCharacterNameSize - 1;

struct Recruits {
    char kind[3];
    int count;
    const char* names[16];
};

const Recruits kRecruits[] = {
    {"hm",
     16,
     {"Robin", "Slim", "Rage", "Stein", "Jax", "Brian", "Max", "Stoma", "Stitch", "John", "Trevor", "Kevin", "Shaky",
      "Stumpy", "Ed", "Karl"}},
    {"hf",
     16,
     {"Fran", "Stevie", "Farsight", "Vector", "Ice", "Jo", "Alice", "Box", "Clarise", "Mandy", "Torn", "Beth", "Kaisa",
      "Debbie", "Rebecca", "Peta"}},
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
        if (kind[0] == static_cast<unsigned char>(r.kind[0]) && kind[1] == static_cast<unsigned char>(r.kind[1])) {
            return &r;
        }
    }
    return nullptr;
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
int64_t read_record(const unsigned char* data, int64_t size, int64_t r, char* name, TabSearch& tabs) {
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

bool match_marker(const unsigned char* data, int64_t size, int64_t position, const char* marker, int length) {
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

int scan_buffer(const unsigned char* data, int64_t size, MarkerSearch search) {
    characters.count = 0;
    characters.leftOut = 0;
    if (data == nullptr || size <= 0) return 0;
    // Positions are signed 32-bit: of a larger buffer only the leading bytes
    // a save may hold are scanned (positions 0 to 2^31 - 1), so every anchor fits.
    if (size > kLargestSave) size = kLargestSave;
    bool vector = search != MarkerSearch::Portable;
    bool wideWalk = search == MarkerSearch::Vector && wide_vectors_available();
    auto next_marker = wideWalk ? wide::next_marker : narrow::next_marker;
    int64_t last = wideWalk ? wide::last_anchor(data, size, vector) : narrow::last_anchor(data, size, vector);
    if (last < 0) return 0;

    // One walk from the start to the last anchor, through records and
    // anchors in file order. The first 100 records whose anchor search
    // starts at or before the last anchor keep their names and wait, in
    // order of their starts, for the first qualifying anchor at or after
    // their start; no record after the last anchor can yield a character.
    int64_t waitingStart[kCharacterSlots];
    int waitingSlot[kCharacterSlots];
    int first = 0;  // waiting entries: [first, waiting)
    int waiting = 0;
    int count = 0;
    TabSearch tabs{0, 0, false};
    MarkerWalk walk = walk_markers(data, size, 0, last, vector);
    int64_t leftOut = 0;  // records past the table that yield a character
    for (;;) {
        // Records into free slots, and once the table is full, counted;
        // anchors while a record waits for one. The walk counts the records
        // past the table that surely yield a character itself (no custom
        // name, so the anchor search starts a few bytes on) and gives the
        // others, to be read.
        bool full = count == kCharacterSlots;
        bool anchors = first < waiting;
        Marker m;
        if (!next_marker(walk, anchors, full ? &leftOut : nullptr, &m)) break;
        int64_t p = m.position;
        if (m.anchor) {
            while (first < waiting && waitingStart[first] <= p) {
                characters.anchors[waitingSlot[first++]] = static_cast<int32_t>(p);
            }
            continue;
        }
        if (full) {
            char unlisted[kCharacterNameSize];
            int64_t start = read_record(data, size, p, unlisted, tabs);
            if (start >= 0 && start <= last) ++leftOut;
            continue;
        }
        int64_t start = read_record(data, size, p, characters.names[count], tabs);
        if (start < 0 || start > last) continue;
        int i = waiting++;
        for (; i > first && waitingStart[i - 1] > start; --i) {
            waitingStart[i] = waitingStart[i - 1];
            waitingSlot[i] = waitingSlot[i - 1];
        }
        waitingStart[i] = start;
        waitingSlot[i] = count++;
    }
    characters.leftOut = static_cast<int>(leftOut);  // at most one record in 9 bytes of 2^31
    characters.count = count;
    return count;
}

int scan_characters(int entry) {
    characters.count = 0;
    characters.leftOut = 0;
    scanOpenError = 0;
    close_open_save();
    const char* hostName = (entry >= 0 && entry < saveNames.count) ? saveNames.hostNames[entry] : "";
    HostFile file = host_open_save(saveFolderPath, hostName, &scanOpenError);
    if (!is_open(file)) return kScanOpenFailed;
    openSave = file;
    // Characters stored where no signed 32-bit position reaches would be
    // claimed absent: such a save is not opened at all.
    if (host_file_size(file) > kLargestSave) {
        scanOpenError = kErrorSaveTooLarge;
        close_open_save();
        return kScanOpenFailed;
    }
    int count = host_scan_file(
        file, [](const unsigned char* data, int64_t size) { return scan_buffer(data, size); }, &scanOpenError);
    if (count < 0) {  // not mapped, or not read to its end: not "no characters", and nothing found counts
        characters.count = 0;
        close_open_save();
        return kScanOpenFailed;
    }
    return count;
}

void sort_characters(int count) { bubble_sort_names(count, characters.names, characters.anchors); }

const char* left_out_characters_note() {
    static char note[64];
    note[0] = 0;
    int n = characters.leftOut;
    if (n > 0)
        std::snprintf(note, sizeof note, "%d character%s not listed: the list holds %d", n, n == 1 ? "" : "s",
                      kCharacterSlots);
    return note;
}

}  // namespace qvn
