// The save generator: builds synthetic saves from a short description, in
// memory or as a file. Used by the tests, the benchmarks and the demo; no
// save of the real game is used anywhere.
//
// A generated record is laid out the way the scanner reads one:
//   "CORE_rec_" kind [number] 4 bytes ["customName" 12 bytes name TAB]
// and, unless it shares the next record's anchor, it is followed by its
// value block: 1669 bytes before the anchor holding the values at the
// catalogue's offsets, "Modifiers" 877 bytes before the anchor, and
// "Current Attributes" at the anchor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvn::savegen {

constexpr char kRecordMarker[] = "CORE_rec_";
constexpr char kCustomNameMarker[] = "customName";
constexpr char kModifiersMarker[] = "Modifiers";
constexpr char kAnchorMarker[] = "Current Attributes";
constexpr int64_t kModifiersDistance = 877;
constexpr int64_t kValueBlockBefore = 1669;  // the furthest value lies this far before the anchor

using Bytes = std::vector<unsigned char>;

struct FieldValue {
    int32_t offset;  // from the anchor
    uint32_t value;  // stored least significant byte first
};

enum class Filler {
    Zeros,  // 0x00 bytes
    Text,   // lower-case letters and blanks: never part of any marker
};

struct RecordLayout {
    std::string kind = "hm";
    std::string number = "01";  // written as given; empty writes none
    bool hasCustomName = false;
    std::string customName;
    bool terminateName = true;       // the TAB after the custom name
    int64_t gapBeforeAnchor = 0;     // filler between the record and its value block
    bool ownAnchor = true;           // false: no value block; the next one serves
    bool withModifiers = true;       // false: "Current Attributes" without "Modifiers"
    std::vector<FieldValue> values;  // put into the value block
    // The marker texts, to write them in another letter case.
    std::string recordMarker = kRecordMarker;
    std::string customNameMarker = kCustomNameMarker;
    std::string modifiersMarker = kModifiersMarker;
    std::string anchorMarker = kAnchorMarker;
};

struct SaveLayout {
    std::vector<RecordLayout> records;
    int64_t leadingFiller = 0;  // before the first record
    int64_t fillerBetween = 0;  // after each record's value block
    int64_t totalSize = -1;     // pad with filler to this size (never cuts)
    int64_t cutAt = -1;         // then cut the file to this many bytes
    Filler filler = Filler::Zeros;
    uint64_t seed = 1;  // for Filler::Text
};

struct Generated {
    Bytes bytes;
    // Per record, the position of its own "Current Attributes" marker, or -1
    // when it has none (it then shares a later one, or has no character).
    std::vector<int64_t> anchors;
    std::vector<int64_t> recordPositions;
};

Generated generate(const SaveLayout& layout);

// Building blocks, appended to `out`.
void append_filler(Bytes& out, int64_t count, Filler filler, uint64_t& state);
void append_text(Bytes& out, const std::string& text);
// The record header up to and including the TAB after a custom name.
void append_record(Bytes& out, const RecordLayout& record);
// The value block; returns the position of "Current Attributes" in `out`.
int64_t append_value_block(Bytes& out, const RecordLayout& record, Filler filler, uint64_t& state);
void put_value(Bytes& out, int64_t position, uint32_t value);

// The same text with the letter case of some letters changed, never equal
// to the text itself (the text must hold a letter).
std::string other_case(const std::string& text, uint64_t seed);

// Values for every field of the catalogue, as a played character might have.
std::vector<FieldValue> typical_values(uint64_t seed);

// A typical save: `characters` recruits in turn (custom names "Name<i>" when
// asked), each with its value block, padded to `totalSize` bytes when larger.
SaveLayout typical_save(int characters, bool customNames, int64_t totalSize, uint64_t seed);

// Floods for the linear-time checks, `size` bytes each:
Bytes record_flood(int64_t size);  // back-to-back "CORE_rec_hm01", no anchor at all
Bytes c_flood(int64_t size);       // nothing but 'C'
// "Current Attributes" every 200 bytes, with "Modifiers" 877 bytes before
// only one in ten of them, and a record at the start.
Bytes anchor_flood(int64_t size);
// One character (its record, "Modifiers" and "Current Attributes" 877
// bytes after it), then back-to-back "CORE_rec_hm01" to the end.
Bytes character_then_record_flood(int64_t size);
// A record at the start, then back-to-back "Current Attributes" without
// any "Modifiers": no anchor qualifies.
Bytes bare_anchor_flood(int64_t size);

// Floods made to cost the scan the most. Each near-miss flood repeats one
// marker with byte `broken` of it changed (a letter to the other case,
// anything else to '~'), so that a candidate passes every test of the
// scan but the one of that byte: "CORE_rec_" back to back; or "Current
// Attributes", '#', "Modifiers" (28 bytes), so that every "Current
// Attributes" has its "Modifiers" 877 bytes before it, with the byte
// broken in the one or the other. A record at the start waits through
// the flood, and a save of one character ends it (two characters found).
enum class NearMiss { Record, Anchor, Modifiers };
int near_miss_length(NearMiss which);  // bytes of its marker: 9, 18 or 9
Bytes near_miss_flood(NearMiss which, int broken, int64_t size);
// "Cx_" to the end (a 'C' with the '_' of a record 8 bytes on, every 3
// bytes), with a record at the start and the save at the end.
Bytes spaced_probe_flood(int64_t size);
// "CsxM" to the end: every 4 bytes a 'C' with the 's' of an anchor 17
// bytes on and the 'M' of "Modifiers" 877 bytes back. With `waiting`, a
// record at the start and the save at the end (two characters, searched
// forwards); without, no anchor at all (searched backwards).
Bytes anchor_probe_flood(int64_t size, bool waiting);
// Back-to-back "CORE_rec_hm01" (more records than the table holds), then
// the one anchor they all wait for at the end: 100 characters.
Bytes records_then_anchor(int64_t size);
// Qualifying anchors every 179 bytes and no record at all.
Bytes anchors_without_records(int64_t size);

// Writes the bytes to `path`, replacing the file. False on failure.
bool write_file(const std::string& path, const Bytes& bytes);

// Reads a whole number (decimal, or 0x hexadecimal), optionally followed by
// K or M for KiB or MiB. False when the text is anything else.
bool parse_number(const std::string& text, int64_t& value);

// Parses a text description (see savegen_main.cpp) into a layout. On a bad
// line returns false and sets `error`.
bool parse_description(const std::string& text, SaveLayout& layout, std::string& error);

}  // namespace qvn::savegen
