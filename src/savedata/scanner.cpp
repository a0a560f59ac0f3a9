// The character scanner. A save is searched for "CORE_rec_" records; each is
// named from the recruit table or its custom name, and its anchor is the
// first qualifying "Current Attributes" marker (with "Modifiers" 877 bytes
// before it) from where the record's reading left off, wherever that is.
//
// The result equals a byte-by-byte walk of the file with a re-search from
// every record's 'C', but the cost is linear in the file: the file is
// searched first backwards for the last qualifying anchor, then once
// forwards up to it, where the anchor searches of the records are answered
// together, in order of their starting positions. Both searches run on the
// save mapped whole, or on windows of it read one after another into a
// static buffer, each with the bytes around it that its markers reach.
#include "savedata/scanner.h"

#include <cerrno>
#include <cstring>

#include "host/files.h"
#include "savedata/bubble_sort.h"
#include "savedata/marker_walk.h"

namespace qvn {

CharacterTable characters;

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

// The bytes of the save at hand: bytes[i] is the save's byte at origin + i.
// The mapped scan has the whole save as one window.
struct Window {
    const unsigned char* bytes;
    int64_t origin;
    int64_t length;
};

// The last TAB search's answer, in positions of the save. Records lie at
// least nine bytes apart and their names start 37 or 39 bytes after them,
// so the searches of consecutive records start in ascending order and each
// byte is looked at once, however many custom names run on without a TAB.
// A search that starts before the remembered one is simply done afresh.
struct TabSearch {
    int64_t from;  // no TAB in [from, tab)
    int64_t tab;   // the TAB found there, or the search's end when there is none
    bool valid;
};

// Where the scan stands, from one window to the next. The first 100
// records whose anchor search starts at or before the last anchor keep
// their names and wait, in order of their starts, for the first
// qualifying anchor at or after their start; no record after the last
// anchor can yield a character.
struct ScanState {
    int64_t last;  // the last qualifying anchor of the save: the walk ends there
    int64_t waitingStart[kCharacterSlots];
    int waitingSlot[kCharacterSlots];
    int first;  // waiting entries: [first, waiting)
    int waiting;
    int count;
    int64_t leftOut;  // records past the table that yield a character
    TabSearch tabs;
    const SaveReader* reader;  // reads past the window; nullptr: the window is the whole save
    int error;                 // what stopped a read; 0 while none has
};

ScanState start_scan(int64_t last, const SaveReader* reader) {
    ScanState s;
    s.last = last;
    s.first = 0;
    s.waiting = 0;
    s.count = 0;
    s.leftOut = 0;
    s.tabs = {0, 0, false};
    s.reader = reader;
    s.error = 0;
    return s;
}

// Reads `count` bytes at `position` through the scan's reader; false, with
// the scan's error set, when they do not all come: the host's error, or EIO
// when the file ended first (it was cut short after its size was told).
bool read_exactly(ScanState& s, int64_t position, unsigned char* buffer, int64_t count) {
    int64_t got = s.reader->read(s.reader->context, position, buffer, count);
    if (got == count) return true;
    int failure = s.reader->failure(s.reader->context);
    s.error = failure != 0 ? failure : EIO;
    return false;
}

// Where a custom name's TAB is looked for once it lies past the window.
constexpr int64_t kTabAhead = 4096;
alignas(64) unsigned char tabAhead[kTabAhead];

// The first TAB in the save's positions [from, limit): in the window, then
// read on past it. `limit` when there is none, or when a read failed.
int64_t find_tab(ScanState& s, const Window& w, int64_t from, int64_t limit) {
    int64_t end = limit < w.origin + w.length ? limit : w.origin + w.length;
    if (from < end) {
        const void* hit = std::memchr(w.bytes + (from - w.origin), 9, static_cast<size_t>(end - from));
        if (hit != nullptr) return w.origin + (static_cast<const unsigned char*>(hit) - w.bytes);
        from = end;
    }
    while (s.reader != nullptr && from < limit) {
        int64_t n = limit - from < kTabAhead ? limit - from : kTabAhead;
        if (!read_exactly(s, from, tabAhead, n)) return limit;
        const void* hit = std::memchr(tabAhead, 9, static_cast<size_t>(n));
        if (hit != nullptr) return from + (static_cast<const unsigned char*>(hit) - tabAhead);
        from += n;
    }
    return limit;
}

// The first TAB at or after the save's position `from`, or -1 when none
// lies before the last anchor: a name that ends there leaves its record no
// anchor to find, so the search need not go further.
int64_t next_tab(ScanState& s, const Window& w, int64_t from) {
    TabSearch& memo = s.tabs;
    if (from >= s.last) return -1;
    if (!memo.valid || from < memo.from || from > memo.tab) memo = {from, find_tab(s, w, from, s.last), true};
    return memo.tab < s.last ? memo.tab : -1;
}

// Reads the record whose "CORE_rec_" begins at `r` of the window: stores
// its name into `name` and returns the save's position where its anchor
// search starts, or -1 when the end of the file comes first or its name
// runs to the last anchor (the record then yields no character). Every
// byte looked at lies at most kWindowAfter bytes after `r`, the TAB aside.
int64_t read_record(ScanState& s, const Window& w, int64_t r, char* name) {
    const unsigned char* data = w.bytes;
    int64_t size = w.length;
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
    if (data[q] != 'c') return w.origin + q + 1;
    for (int j = 1; j < kCustomNameLength; ++j) {
        if (q + j >= size) return -1;
        if (data[q + j] != static_cast<unsigned char>(kCustomNameMarker[j])) return w.origin + q + j + 1;
    }

    // A custom name: twelve bytes skipped, then the name up to a TAB. Only
    // the first nine bytes fit the slot; the rest is read past.
    int64_t start = q + kCustomNameLength + kSkippedAfterCustomName;
    int64_t tab = next_tab(s, w, w.origin + start);
    if (tab < 0) return -1;
    int64_t length = tab - (w.origin + start);
    if (length > kNameLength) length = kNameLength;
    std::memcpy(name, data + start, static_cast<size_t>(length));
    name[length] = 0;
    return tab + 1;
}

static_assert(1 + kWindowAfter == kRecordLength + 2 + 2 + 4 + kCustomNameLength + kSkippedAfterCustomName + kNameLength,
              "a record read from the last byte of a window, up to its name's ninth byte");
static_assert(1 + kWindowAfter >= kAnchorLength && kWindowBefore == kModifiersDistance, "the markers around an anchor");

// The build of the marker walk a search runs.
struct Walker {
    bool vector;
    bool (*next_marker)(MarkerWalk& w, bool anchors, int64_t* counted, Marker* out);
    int64_t (*last_anchor)(const unsigned char* data, int64_t size, bool vector);
};

Walker walker_for(MarkerSearch search) {
    bool wide = search == MarkerSearch::Vector && wide_vectors_available();
    return {search != MarkerSearch::Portable, wide ? wide::next_marker : narrow::next_marker,
            wide ? wide::last_anchor : narrow::last_anchor};
}

// The walk over the save's positions [from, to], all in window `w`, through
// records and anchors in file order, into the table and the waiting records.
void walk_window(ScanState& s, const Walker& walker, const Window& w, int64_t from, int64_t to) {
    int first = s.first;
    int waiting = s.waiting;
    int count = s.count;
    int64_t leftOut = s.leftOut;
    MarkerWalk walk = walk_markers(w.bytes, w.length, from - w.origin, to - w.origin, walker.vector);
    for (;;) {
        // Records into free slots, and once the table is full, counted;
        // anchors while a record waits for one. The walk counts the records
        // past the table that surely yield a character itself (no custom
        // name, so the anchor search starts a few bytes on) and gives the
        // others, to be read.
        bool full = count == kCharacterSlots;
        bool anchors = first < waiting;
        Marker m;
        if (!walker.next_marker(walk, anchors, full ? &leftOut : nullptr, &m)) break;
        int64_t p = w.origin + m.position;
        if (m.anchor) {
            while (first < waiting && s.waitingStart[first] <= p) {
                characters.anchors[s.waitingSlot[first++]] = static_cast<int32_t>(p);
            }
            continue;
        }
        if (full) {
            char unlisted[kCharacterNameSize];
            int64_t start = read_record(s, w, m.position, unlisted);
            if (start >= 0 && start <= s.last) ++leftOut;
        } else {
            int64_t start = read_record(s, w, m.position, characters.names[count]);
            if (start >= 0 && start <= s.last) {
                int i = waiting++;
                for (; i > first && s.waitingStart[i - 1] > start; --i) {
                    s.waitingStart[i] = s.waitingStart[i - 1];
                    s.waitingSlot[i] = s.waitingSlot[i - 1];
                }
                s.waitingStart[i] = start;
                s.waitingSlot[i] = count++;
            }
        }
        if (s.error != 0) break;
    }
    s.first = first;
    s.waiting = waiting;
    s.count = count;
    s.leftOut = leftOut;
}

int finish_scan(const ScanState& s) {
    characters.leftOut = static_cast<int>(s.leftOut);  // at most one record in 9 bytes of 2^31
    characters.count = s.count;
    return s.count;
}

// ---- The windowed scan: windows read one after another into one buffer,
// each with kWindowBefore bytes before it and kWindowAfter after it.

constexpr int64_t kWindowBuffer = kScanReadLimit;
constexpr int64_t kLongestWindow = kWindowBuffer - kWindowBefore - kWindowAfter;
alignas(64) unsigned char windowBuffer[kWindowBuffer];

// The first position of the window that holds `position`.
int64_t window_start(int64_t position, ScanWindows windows) {
    if (position < windows.first) return 0;
    return windows.first + (position - windows.first) / windows.length * windows.length;
}

// Reads the save's positions [lo, hi) of a save of `size` bytes into the
// buffer, with the bytes around them; false when the read fails.
bool read_window(ScanState& s, int64_t size, int64_t lo, int64_t hi, Window* w) {
    int64_t origin = lo > kWindowBefore ? lo - kWindowBefore : 0;
    int64_t end = hi + kWindowAfter < size ? hi + kWindowAfter : size;
    *w = {windowBuffer, origin, end - origin};
    return read_exactly(s, origin, windowBuffer, end - origin);
}

// The last qualifying anchor of the save, windows read from its end; -1
// when there is none or a read failed (the scan's error then set). A window
// is searched from kWindowBefore bytes into its read, where its own
// positions begin, to kAnchorLength before the read's end; the windows
// after it have been searched already.
int64_t last_anchor_in_windows(ScanState& s, const Walker& walker, int64_t size, ScanWindows windows) {
    for (int64_t hi = size; hi > 0;) {
        int64_t lo = window_start(hi - 1, windows);
        Window w;
        if (!read_window(s, size, lo, hi, &w)) return -1;
        int64_t p = walker.last_anchor(w.bytes, w.length, walker.vector);
        if (p >= 0) return w.origin + p;
        hi = lo;
    }
    return -1;
}

int64_t clamp_window(int64_t length) { return length < 1 ? 1 : length > kLongestWindow ? kLongestWindow : length; }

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

const ScanWindows kEditorWindows{kLongestWindow, kLongestWindow};

int scan_buffer(const unsigned char* data, int64_t size, MarkerSearch search) {
    characters.count = 0;
    characters.leftOut = 0;
    if (data == nullptr || size <= 0) return 0;
    if (size > kLargestSave) size = kLargestSave;
    Walker walker = walker_for(search);
    int64_t last = walker.last_anchor(data, size, walker.vector);
    if (last < 0) return 0;
    ScanState s = start_scan(last, nullptr);
    walk_window(s, walker, Window{data, 0, size}, 0, last);
    return finish_scan(s);
}

int scan_in_windows(const SaveReader& reader, int64_t size, ScanWindows windows, int* error, MarkerSearch search) {
    characters.count = 0;
    characters.leftOut = 0;
    *error = 0;
    if (size < 0) {  // its size could not be told
        *error = EIO;
        return -1;
    }
    if (size > kLargestSave) size = kLargestSave;
    windows = {clamp_window(windows.length), clamp_window(windows.first)};
    Walker walker = walker_for(search);
    ScanState s = start_scan(-1, &reader);
    s.last = last_anchor_in_windows(s, walker, size, windows);
    // One walk from the start to the last anchor, window by window.
    for (int64_t lo = 0; s.error == 0 && lo <= s.last;) {
        int64_t hi = lo == 0 ? windows.first : lo + windows.length;
        if (hi > s.last + 1) hi = s.last + 1;
        Window w;
        if (!read_window(s, size, lo, hi, &w)) break;
        walk_window(s, walker, w, lo, hi - 1);
        lo = hi;
    }
    if (s.error != 0) {  // the table's count stays 0
        *error = s.error;
        return -1;
    }
    return finish_scan(s);
}

void sort_characters(int count) { bubble_sort_names(count, characters.names, characters.anchors); }

}  // namespace qvn
