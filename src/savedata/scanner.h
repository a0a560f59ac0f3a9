// The character scanner: finds the character records of a save, names them
// and gives each its anchor, the position of its "Current Attributes" marker.
#pragma once

#include <cstdint>

namespace qvn {

constexpr int kCharacterSlots = 100;
constexpr int kCharacterNameSize = 10;

// The largest save opened: every position in it fits a signed 32-bit offset.
constexpr int64_t kLargestSave = int64_t(1) << 31;

struct CharacterTable {
    char names[kCharacterSlots][kCharacterNameSize];
    int32_t anchors[kCharacterSlots];
    int count;
    int leftOut;  // characters the save holds past the table's 100
};

extern CharacterTable characters;

// Result of scan_characters when the save cannot be opened for reading and
// writing, or cannot be mapped or read for the scan, also when it is cut
// short while it is scanned, or is larger than kLargestSave (it is then
// closed again); scanOpenError then holds the host's error code, or
// kErrorSaveTooLarge (host/files.h).
constexpr int kScanOpenFailed = -1;
extern int scanOpenError;

// Opens save entry `entry` as the open save file, fills `characters` and
// returns the character count, or kScanOpenFailed.
int scan_characters(int entry);

// How the markers are searched: 64 positions at a time with the widest
// vectors the processor has (32 bytes with AVX2, else 16), with 16-byte
// vectors only, or with memchr and one position at a time (the portable
// path). All give the same result; the editor uses Vector.
enum class MarkerSearch { Vector, Vector16, Portable };

// Scans bytes already in memory into `characters`; returns the count.
// This is the scan itself, without the file: used by scan_characters.
int scan_buffer(const unsigned char* data, int64_t size, MarkerSearch search = MarkerSearch::Vector);

// Compares the bytes at `position` with `marker` (length `length`).
bool match_marker(const unsigned char* data, int64_t size, int64_t position, const char* marker, int length);

// The display name of a record's kind code and number (number ignored for
// kinds outside the recruit table): a recruit name or "<UNKNOWN>".
const char* recruit_name(const unsigned char kind[2], const unsigned char number[2]);

// Whether the kind code is one of the recruit table's, so a number follows it.
bool is_listed_kind(const unsigned char kind[2]);

// Bubble-sorts entries 0 to count - 1 by name, each anchor moving with its name.
void sort_characters(int count);

// The line under the character list that says how many characters the
// table had no room for, e.g. "50 characters not listed: the list holds
// 100"; "" when none was left out.
const char* left_out_characters_note();

}  // namespace qvn
