// The reference scan: a literal, byte-by-byte walk of a save through a byte
// stream with these file-position rules (a read at the
// end of the file yields an end-of-file value that equals no byte and sets
// the end-of-file flag; positioning clears it). It re-searches from every
// record's 'C' and re-reads the rest of the file for every anchor search,
// so its cost is quadratic: it exists only to check the real scanner.
//
// Differences from the plain walk, as the editor defines them:
//  - a custom name that the end of the file cuts off before its TAB ends
//    the read there, and the record yields no character;
//  - a name keeps only its first nine bytes (the rest is read past);
//  - every character found is returned; the editor keeps the first 100.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "savedata/scanner.h"

namespace qvn::oracle {

struct OracleCharacter {
    std::string name;  // the display name, as the 10-byte slot shows it
    int64_t anchor;
};

std::vector<OracleCharacter> oracle_scan(const unsigned char* data, int64_t size);

// Empty when the scanner, searching along `search`, finds what the reference
// walk finds (the first 100 of it); else what differs, and what was expected.
std::string scan_differences(const unsigned char* data, int64_t size, MarkerSearch search = MarkerSearch::Vector);

// The same for the windowed scan, the bytes read from memory in `windows`.
std::string windowed_scan_differences(const unsigned char* data, int64_t size, ScanWindows windows,
                                      MarkerSearch search = MarkerSearch::Vector);

// Empty when the character table, as a scan that returned `count` left it,
// holds the first 100 of `expected` and counts the rest as left out.
std::string table_differences(int count, const std::vector<OracleCharacter>& expected);

}  // namespace qvn::oracle
