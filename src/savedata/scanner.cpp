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
// bytes further off: '_' eight bytes after the 'C' of "CORE_rec_"; for an
// anchor, 's' seventeen bytes after the 'C' of "Current Attributes" and the
// 'M' of "Modifiers" 877 bytes before it. A flood of one of those bytes, of
// records, or of anchors without "Modifiers" yields no anchor candidate,
// so each position of the file is looked at about once whatever it holds.
// The vector path tests 64 positions at a time (GCC vector extensions,
// SSE2 on x86-64), and where the first byte is rare it lets memchr find the
// next one; the portable path finds each first byte with memchr and tests
// the rest byte by byte.
struct Probe {
    unsigned char first;
    bool record;  // a candidate: first byte, and then the record's byte or the anchor's two
};
static_assert(kRecordMarker[0] == kAnchorMarker[0], "both markers begin with the same byte");
constexpr unsigned char kFirstByte = 'C';

constexpr int kRecordProbe = kRecordLength - 1;    // '_'
constexpr int kAnchorProbe = kAnchorLength - 1;    // 's'
constexpr int64_t kModifiersProbe = -kModifiersDistance;  // 'M'
constexpr Probe kRecordOrAnchor{'C', true};
constexpr Probe kAnchorOnly{'C', false};

bool is_candidate(const unsigned char* data, int64_t size, int64_t p, const Probe& probe) {
    if (data[p] != probe.first) return false;
    if (probe.record && p + kRecordProbe < size && data[p + kRecordProbe] == '_') return true;
    return p + kAnchorProbe < size && p + kModifiersProbe >= 0 && data[p + kAnchorProbe] == 's' &&
           data[p + kModifiersProbe] == 'M';
}

using Lanes = unsigned char __attribute__((vector_size(16)));
constexpr int kLanes = 16;
constexpr int kStride = 4 * kLanes;  // positions one step of the vector path tests
constexpr int64_t kProbeAhead = kAnchorProbe;       // the furthest byte a candidate test reads
constexpr int64_t kProbeBehind = kModifiersDistance;

Lanes load_lanes(const unsigned char* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Lanes as two 64-bit halves, lane 0 in the low byte of the first (the
// byte order of every little-endian host, x86-64 among them).
struct LaneHalves {
    uint64_t low;
    uint64_t high;
};

LaneHalves halves_of(Lanes v) {
    LaneHalves h;
    std::memcpy(&h, &v, sizeof h);
    return h;
}

bool any_lane(Lanes v) {
    LaneHalves h = halves_of(v);
    return (h.low | h.high) != 0;
}

// One bit a lane (bit i for lane i) of lanes that are all ones or all
// zeros: the top bit of each byte gathered by one multiplication.
uint64_t lane_mask(Lanes v) {
    constexpr uint64_t kLowBits = 0x0101010101010101ull;
    constexpr uint64_t kGather = 0x0102040810204080ull;
    LaneHalves h = halves_of(v);
    uint64_t low = (((h.low >> 7) & kLowBits) * kGather) >> 56;
    uint64_t high = (((h.high >> 7) & kLowBits) * kGather) >> 56;
    return low | (high << 8);
}

// The candidates among the kStride positions from `at`, bit i for at + i;
// *firstSeen tells whether the stride held the first byte at all. Reads
// from at - kProbeBehind to at + kStride - 1 + kProbeAhead. A stride
// without the first byte, the common case, costs four loads and compares.
[[gnu::always_inline]] inline uint64_t stride_candidates(const unsigned char* at, bool record, bool* firstSeen) {
    Lanes first[4];
    for (int k = 0; k < 4; ++k) first[k] = load_lanes(at + k * kLanes) == kFirstByte;
    *firstSeen = any_lane(first[0] | first[1] | first[2] | first[3]);
    if (!*firstSeen) return 0;
    Lanes hits[4];
    for (int k = 0; k < 4; ++k) {
        const unsigned char* block = at + k * kLanes;
        Lanes anchor = (load_lanes(block + kAnchorProbe) == 's') & (load_lanes(block + kModifiersProbe) == 'M');
        if (record) anchor |= load_lanes(block + kRecordProbe) == '_';
        hits[k] = first[k] & anchor;
    }
    if (!any_lane(hits[0] | hits[1] | hits[2] | hits[3])) return 0;
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) mask |= lane_mask(hits[k]) << (k * kLanes);
    return mask;
}

// The candidates of [from, to] one after another, forwards or backwards.
// The vector path tests strides where all their reads lie in the file; the
// positions near either end, and the whole range on the portable path, are
// tested one at a time (forwards after a memchr for the first byte).
struct CandidateWalk {
    const unsigned char* data;
    int64_t size;
    int64_t from;
    int64_t to;
    Probe probe;
    bool vector;
    bool backwards;
    int64_t next;         // forwards: first position not yet searched; backwards: last one
    int64_t lowStride;    // strides start at or after this ...
    int64_t highStride;   // ... and at or before this
    bool sparse;          // forwards: the last stride held no first byte, so memchr looks on
    int64_t base;         // the stride whose candidates are pending
    uint64_t pending;     // bit i: base + i
};

CandidateWalk walk_candidates(const unsigned char* data, int64_t size, int64_t from, int64_t to, const Probe& probe,
                              MarkerSearch search, bool backwards) {
    if (from < 0) from = 0;
    if (to > size - 1) to = size - 1;
    CandidateWalk w{data, size, from, to, probe, search == MarkerSearch::Vector, backwards, backwards ? to : from,
                    0, 0, true, 0, 0};
    w.lowStride = from > kProbeBehind ? from : kProbeBehind;
    w.highStride = size - kStride - kProbeAhead;
    if (w.highStride > to - (kStride - 1)) w.highStride = to - (kStride - 1);
    return w;
}

int64_t pop_candidate(CandidateWalk& w) {
    int bit = w.backwards ? 63 - __builtin_clzll(w.pending) : __builtin_ctzll(w.pending);
    w.pending &= ~(uint64_t{1} << bit);
    return w.base + bit;
}

// Forwards: the next candidate of the walk, or -1 when there is none.
int64_t next_candidate_forwards(CandidateWalk& w) {
    for (;;) {
        if (w.pending != 0) return pop_candidate(w);
        if (w.vector && !w.sparse && w.next >= w.lowStride) {
            // Strides while the first byte keeps coming, until one holds candidates.
            const unsigned char* data = w.data;
            bool record = w.probe.record;
            int64_t p = w.next;
            uint64_t found = 0;
            bool firstSeen = true;
            for (; p <= w.highStride && found == 0 && firstSeen; p += kStride) {
                found = stride_candidates(data + p, record, &firstSeen);
            }
            if (p != w.next) {
                w.base = p - kStride;
                w.pending = found;
                w.sparse = !firstSeen;
                w.next = p;
                continue;
            }
        }
        // memchr to the next first byte; a stride from there when it may start one.
        const void* hit = w.next <= w.to
                              ? std::memchr(w.data + w.next, w.probe.first, static_cast<size_t>(w.to - w.next + 1))
                              : nullptr;
        if (hit == nullptr) {
            w.next = w.to + 1;
            return -1;
        }
        int64_t p = static_cast<const unsigned char*>(hit) - w.data;
        w.next = p;
        if (w.vector && p >= w.lowStride && p <= w.highStride) {
            w.sparse = false;
            continue;
        }
        w.next = p + 1;
        if (is_candidate(w.data, w.size, p, w.probe)) return p;
    }
}

// Backwards: the next candidate of the walk, or -1 when there is none.
int64_t next_candidate_backwards(CandidateWalk& w) {
    for (;;) {
        if (w.pending != 0) return pop_candidate(w);
        int64_t strideStart = w.next - (kStride - 1);
        if (w.vector && strideStart >= w.lowStride && strideStart <= w.highStride) {
            const unsigned char* data = w.data;
            bool record = w.probe.record;
            uint64_t found = 0;
            bool firstSeen = false;
            for (; strideStart >= w.lowStride && found == 0; strideStart -= kStride) {
                found = stride_candidates(data + strideStart, record, &firstSeen);
            }
            w.base = strideStart + kStride;
            w.pending = found;
            w.next = strideStart + kStride - 1;
            continue;
        }
        if (w.next < w.from) return -1;
        int64_t p = w.next--;
        if (is_candidate(w.data, w.size, p, w.probe)) return p;
    }
}

int64_t next_candidate(CandidateWalk& w) {
    return w.backwards ? next_candidate_backwards(w) : next_candidate_forwards(w);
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
    CandidateWalk w = walk_candidates(data, size, kModifiersDistance, size - kAnchorLength, kAnchorOnly, search, true);
    for (int64_t p = next_candidate(w); p >= 0; p = next_candidate(w)) {
        if (is_anchor(data, size, p)) return p;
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
    characters.leftOut = 0;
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
    CandidateWalk walk = walk_candidates(data, size, 0, last, kRecordOrAnchor, search, false);
    for (int64_t p = next_candidate(walk); p >= 0; p = next_candidate(walk)) {
        if (is_anchor(data, size, p)) {
            while (first < waiting && waitingStart[first] <= p) {
                characters.anchors[waitingSlot[first++]] = static_cast<int32_t>(p);
            }
        } else if (count == kCharacterSlots) {
            // The table is full: a record is only counted, when it yields a
            // character (its anchor search starts at or before the last anchor).
            if (!match_marker(data, size, p, kRecordMarker, kRecordLength)) continue;
            char unlisted[kCharacterNameSize];
            int64_t start = read_record(data, size, p, unlisted, tabs);
            if (start >= 0 && start <= last) ++characters.leftOut;
        } else if (match_marker(data, size, p, kRecordMarker, kRecordLength)) {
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
    }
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
    if (n > 0) std::snprintf(note, sizeof note, "%d character%s not listed: the list holds %d", n, n == 1 ? "" : "s", kCharacterSlots);
    return note;
}

}  // namespace qvn
