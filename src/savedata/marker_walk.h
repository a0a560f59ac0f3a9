// The marker search of the character scanner: the record markers and the
// qualifying anchors of a range of the file, one after another, in a way
// that no content can slow down much. Built twice, for 16-byte vectors
// (every x86-64, and the portable path) and for 32-byte ones (x86-64 with
// AVX2), each in a namespace of its own; the scanner picks one.
#pragma once

#include <cstdint>

namespace qvn {

constexpr char kRecordMarker[] = "CORE_rec_";
constexpr char kAnchorMarker[] = "Current Attributes";
constexpr char kModifiersMarker[] = "Modifiers";
constexpr int kRecordLength = 9;
constexpr int kAnchorLength = 18;
constexpr int kModifiersLength = 9;
constexpr int64_t kModifiersDistance = 877;

// A vector step tests this many positions and reads this many bytes from
// its first.
constexpr int kMarkerStep = 64;
constexpr int kMarkerWindow = 96;

// A walk over [from, to] of the data; see walk_markers.
struct MarkerWalk {
    const unsigned char* data;
    int64_t size;
    int64_t from;
    int64_t to;
    bool vector;       // false: memchr and a byte-by-byte test of each 'C'
    int64_t next;      // first position not yet searched
    int64_t lastStep;  // a vector step may start at or before this
    bool sparse;       // the last steps held no 'C', so memchr looks on
    int64_t base;      // the step whose markers are pending
    uint64_t records;  // pending markers: bit i is base + i
    uint64_t anchors;
};

struct Marker {
    int64_t position;
    bool anchor;  // a qualifying anchor; else a record marker
};

MarkerWalk walk_markers(const unsigned char* data, int64_t size, int64_t from, int64_t to, bool vector);

// Each build: the next record marker or (when `anchors`) qualifying
// anchor of the walk, false at its end; and the last
// qualifying anchor of the data, or -1, searched from the end. With
// `counted`, records are counted rather than read where that is sure to
// be right: those without "customName" whose reading ends at least 18
// bytes before the walk's end add one to *counted and are not given.
namespace narrow {
bool next_marker(MarkerWalk& w, bool anchors, int64_t* counted, Marker* out);
int64_t last_anchor(const unsigned char* data, int64_t size, bool vector);
}  // namespace narrow
namespace wide {
bool next_marker(MarkerWalk& w, bool anchors, int64_t* counted, Marker* out);
int64_t last_anchor(const unsigned char* data, int64_t size, bool vector);
}  // namespace wide

// Whether the processor runs the wide build.
bool wide_vectors_available();

}  // namespace qvn
