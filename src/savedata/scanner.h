// The character scanner: finds the character records of a save, names them
// and gives each its anchor, the position of its "Current Attributes" marker.
#pragma once

#include <cstdint>

namespace qvn {

constexpr int kCharacterSlots = 100;
constexpr int kCharacterNameSize = 10;

// The largest save opened, and the most bytes a scan looks at: every
// position in it fits a signed 32-bit offset.
constexpr int64_t kLargestSave = int64_t(1) << 31;

struct CharacterTable {
    char names[kCharacterSlots][kCharacterNameSize];
    int32_t anchors[kCharacterSlots];
    int count;
    int leftOut;  // characters the save holds past the table's 100
};

extern CharacterTable characters;

// How the markers are searched: 64 positions at a time with the widest
// vectors the processor has (32 bytes with AVX2, else 16), with 16-byte
// vectors only, or with memchr and one position at a time (the portable
// path). All give the same result; the editor uses Vector.
enum class MarkerSearch { Vector, Vector16, Portable };

// Scans bytes already in memory into `characters`; returns the count.
// This is the scan itself, without the file: the mapped scan.
int scan_buffer(const unsigned char* data, int64_t size, MarkerSearch search = MarkerSearch::Vector);

// The save's bytes for a scan that reads them itself: `read` moves `count`
// bytes at `position` into `buffer` and returns how many it moved, or -1,
// as host_read_at does; `failure` is then the error that stopped it, as
// host_io_error gives it (0: the file ended there).
struct SaveReader {
    int64_t (*read)(void* context, int64_t position, void* buffer, int64_t count);
    int (*failure)(void* context);
    void* context;
};

// How a windowed scan cuts the save: the first window holds positions 0
// to `first` - 1, each after it the next `length` positions. A window is
// read with the bytes the markers need around it: kWindowBefore before it
// (from "Modifiers" to its anchor) and kWindowAfter after it (the reading
// of a record whose 'C' is the window's last byte, up to the name slot's
// ninth byte, 48 bytes from the 'C'), so one read asks at most length +
// kWindowBefore + kWindowAfter bytes. A custom name's TAB further on is
// looked for by reading on past the window.
struct ScanWindows {
    int64_t length;
    int64_t first;
};
constexpr int64_t kWindowBefore = 877;
constexpr int64_t kWindowAfter = 47;
// The windows of the editor's own windowed scan: each read as large as
// the host takes (kScanReadLimit, files.h).
extern const ScanWindows kEditorWindows;

// The scan of a save that is not in memory: reads its `size` bytes through
// `reader` window by window into a static buffer and fills `characters`
// with what scan_buffer finds in the same bytes; returns the count. A read
// that fails, or ends before `size` (the file cut short meanwhile, EIO),
// gives -1 with *error set and the table empty. The windows' length is
// taken between 1 and what the buffer holds.
int scan_in_windows(const SaveReader& reader, int64_t size, ScanWindows windows, int* error,
                    MarkerSearch search = MarkerSearch::Vector);

// Compares the bytes at `position` with `marker` (length `length`).
bool match_marker(const unsigned char* data, int64_t size, int64_t position, const char* marker, int length);

// The display name of a record's kind code and number (number ignored for
// kinds outside the recruit table): a recruit name or "<UNKNOWN>".
const char* recruit_name(const unsigned char kind[2], const unsigned char number[2]);

// Whether the kind code is one of the recruit table's, so a number follows it.
bool is_listed_kind(const unsigned char kind[2]);

// Bubble-sorts entries 0 to count - 1 by name, each anchor moving with its name.
void sort_characters(int count);

}  // namespace qvn
