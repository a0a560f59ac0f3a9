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

// Candidate search. A marker is looked for by its first byte together with
// one byte further in ('_' eight bytes after the 'C' of "CORE_rec_", 's'
// seventeen bytes after the 'C' of "Current Attributes"): a flood of either
// byte alone, or of other records, yields no candidate, so each position of
// the file is looked at about once whatever it holds. The vector path tests
// sixteen positions at a time (GCC vector extensions, SSE2 on x86-64); the
// portable path finds each first byte with memchr and tests the rest.
struct Probe {
    unsigned char first;
    int offsetA;  // a candidate has byteA at offsetA or byteB at offsetB
    unsigned char byteA;
    int offsetB;
    unsigned char byteB;
};

constexpr Probe kRecordOrAnchor{'C', kRecordLength - 1, '_', kAnchorLength - 1, 's'};
constexpr Probe kAnchorOnly{'C', kAnchorLength - 1, 's', kAnchorLength - 1, 's'};

bool is_candidate(const unsigned char* data, int64_t size, int64_t p, const Probe& probe) {
    if (data[p] != probe.first) return false;
    return (p + probe.offsetA < size && data[p + probe.offsetA] == probe.byteA) ||
           (p + probe.offsetB < size && data[p + probe.offsetB] == probe.byteB);
}

using Lanes = unsigned char __attribute__((vector_size(16)));
constexpr int kLanes = 16;

Lanes load_lanes(const unsigned char* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The lanes of the sixteen positions from `at` that are candidates: all
// bits set in a candidate's lane. Reads up to at + 15 + the larger offset.
Lanes candidate_lanes(const unsigned char* at, const Probe& probe) {
    Lanes first = load_lanes(at) == probe.first;
    Lanes a = load_lanes(at + probe.offsetA) == probe.byteA;
    Lanes b = load_lanes(at + probe.offsetB) == probe.byteB;
    return first & (a | b);
}

bool any_lane(Lanes v) {
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

int probe_reach(const Probe& probe) { return probe.offsetA > probe.offsetB ? probe.offsetA : probe.offsetB; }

// The first candidate in [from, to], or -1.
int64_t find_candidate(const unsigned char* data, int64_t size, int64_t from, int64_t to, const Probe& probe,
                       MarkerSearch search) {
    if (from < 0) from = 0;
    if (to > size - 1) to = size - 1;
    int64_t p = from;
    if (search == MarkerSearch::Vector) {
        // Whole blocks while every byte they read lies in the file.
        int64_t lastBlock = size - kLanes - probe_reach(probe);
        if (lastBlock > to - (kLanes - 1)) lastBlock = to - (kLanes - 1);
        for (; p <= lastBlock; p += kLanes) {
            if (!any_lane(candidate_lanes(data + p, probe))) continue;
            for (int64_t q = p;; ++q) {
                if (is_candidate(data, size, q, probe)) return q;
            }
        }
        for (; p <= to; ++p) {
            if (is_candidate(data, size, p, probe)) return p;
        }
        return -1;
    }
    while (p <= to) {
        const void* hit = std::memchr(data + p, probe.first, static_cast<size_t>(to - p + 1));
        if (hit == nullptr) return -1;
        p = static_cast<const unsigned char*>(hit) - data;
        if (is_candidate(data, size, p, probe)) return p;
        ++p;
    }
    return -1;
}

// The last candidate in [from, to], or -1.
int64_t find_last_candidate(const unsigned char* data, int64_t size, int64_t from, int64_t to,
                            const Probe& probe, MarkerSearch search) {
    if (from < 0) from = 0;
    if (to > size - 1) to = size - 1;
    int64_t p = to;
    if (search == MarkerSearch::Vector) {
        // Positions whose block reads past the file are tested one by one.
        int64_t lastBlockStart = size - kLanes - probe_reach(probe);
        for (; p >= from && p - (kLanes - 1) > lastBlockStart; --p) {
            if (is_candidate(data, size, p, probe)) return p;
        }
        for (; p - (kLanes - 1) >= from; p -= kLanes) {
            if (!any_lane(candidate_lanes(data + p - (kLanes - 1), probe))) continue;
            for (int64_t q = p;; --q) {
                if (is_candidate(data, size, q, probe)) return q;
            }
        }
    }
    for (; p >= from; --p) {
        if (is_candidate(data, size, p, probe)) return p;
    }
    return -1;
}

bool is_anchor(const unsigned char* data, int64_t size, int64_t p) {
    return p >= kModifiersDistance &&
           match_marker(data, size, p, kAnchorMarker, kAnchorLength) &&
           match_marker(data, size, p - kModifiersDistance, kModifiersMarker, kModifiersLength);
}

// The last qualifying anchor of the file, or -1, searched from the end. An
// anchor search that starts after it finds nothing, so every record after
// it yields no character and the forward walk can stop there.
int64_t last_anchor(const unsigned char* data, int64_t size, MarkerSearch search) {
    int64_t to = size - kAnchorLength;
    while (to >= kModifiersDistance) {
        int64_t p = find_last_candidate(data, size, kModifiersDistance, to, kAnchorOnly, search);
        if (p < 0) return -1;
        if (is_anchor(data, size, p)) return p;
        to = p - 1;
    }
    return -1;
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

int scan_buffer(const unsigned char* data, int64_t size, MarkerSearch search) {
    characters.count = 0;
    if (data == nullptr || size <= 0) return 0;
    if (size > kScanLimit) size = kScanLimit;
    int64_t last = last_anchor(data, size, search);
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
    for (int64_t p = find_candidate(data, size, 0, last, kRecordOrAnchor, search); p >= 0;
         p = find_candidate(data, size, p + 1, last, kRecordOrAnchor, search)) {
        if (is_anchor(data, size, p)) {
            while (first < waiting && waitingStart[first] <= p) {
                characters.anchors[waitingSlot[first++]] = static_cast<int32_t>(p);
            }
        } else if (count < kCharacterSlots && match_marker(data, size, p, kRecordMarker, kRecordLength)) {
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
        if (count == kCharacterSlots && first == waiting) break;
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
    int count = host_scan_file(
        file, [](const unsigned char* data, int64_t size) { return scan_buffer(data, size); }, &scanOpenError);
    if (count < 0) {  // the save could not be read to its end: nothing found counts
        characters.count = 0;
        close_open_save();
        return kScanOpenFailed;
    }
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
