// The save generator: synthetic saves from a short description.
#include "savegen/savegen.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "savedata/field_catalogue.h"
#include "savegen/little_endian.h"

namespace qvn::savegen {

namespace {

// Advances the caller's state with each draw. generate passes one state through all its filler, so
// an extra draw at one point changes the random bytes after it for the same seed.
uint64_t next_random(uint64_t& state) {
    // splitmix64: small, fast and good enough for filler and test data.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The remainder gives 0 to bound - 1, so the bound must not be zero. With bounds this far below
// 2^64 the bias towards low results is negligible.
uint32_t random_below(uint64_t& state, uint32_t bound) { return static_cast<uint32_t>(next_random(state) % bound); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The two cases of an ASCII letter differ in bit 0x20: 'C' is 0x43 and 'c' is 0x63. Other
// characters would turn into something unrelated, so other_case tests with is_letter first.
char flip_case(char c) { return static_cast<char>(c ^ 0x20); }

// Overwrites bytes in place and does not grow the buffer: the caller must make sure that position
// + text.size() stays within it.
void put_text(Bytes& out, int64_t position, const std::string& text) {
    std::memcpy(out.data() + position, text.data(), text.size());
}

}  // namespace

void append_filler(Bytes& out, int64_t count, Filler filler, uint64_t& state) {
    // A zero or negative count adds nothing and draws nothing, so callers can pass an unset size
    // without a check of their own.
    if (count <= 0) return;
    size_t start = out.size();
    // The new bytes start as zeros, which already completes Filler::Zeros; that filler leaves the
    // random state untouched.
    out.resize(start + static_cast<size_t>(count), 0);
    if (filler == Filler::Text) {
        // 'c' is left out on purpose: without it the filler cannot spell the record, custom name
        // or anchor marker in either letter case. The blanks take 4 of the 29 places, so about one
        // byte in seven is a blank.
        static const char kAlphabet[] = "abdefghijklmnopqrstuvwxyz    ";
        for (size_t i = start; i < out.size(); ++i) {
            out[i] = static_cast<unsigned char>(kAlphabet[random_below(state, sizeof kAlphabet - 1)]);
        }
    }
}

void append_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Overwrites four bytes that must already exist in the buffer; it does not append.
void put_value(Bytes& out, int64_t position, uint32_t value) { store_le32(out.data() + position, value); }

// Writes the header strictly in reading order. "hm", "01" and no custom name take 9 + 2 + 2 + 4 =
// 17 bytes; the custom name "Kess" adds 10 + 12 + 4 + 1 for 44.
void append_record(Bytes& out, const RecordLayout& record) {
    append_text(out, record.recordMarker);
    append_text(out, record.kind);
    append_text(out, record.number);
    static const unsigned char kUnexamined[4] = {0x04, 0x00, 0x00, 0x00};
    out.insert(out.end(), kUnexamined, kUnexamined + 4);
    if (!record.hasCustomName) return;
    append_text(out, record.customNameMarker);
    static const unsigned char kSkipped[12] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    out.insert(out.end(), kSkipped, kSkipped + 12);
    append_text(out, record.customName);
    // Without this TAB the name runs straight into whatever is appended next, the gap filler or
    // the value block, which is the case an unterminated name is meant to produce.
    if (record.terminateName) out.push_back(9);
}

// Lays down the full stretch of filler first, then overwrites parts of it with the values and
// "Modifiers", and appends the anchor text last. The buffer's size after the filler is therefore
// the anchor's position.
int64_t append_value_block(Bytes& out, const RecordLayout& record, Filler filler, uint64_t& state) {
    append_filler(out, kValueBlockBefore, filler, state);
    int64_t anchor = static_cast<int64_t>(out.size());
    for (const FieldValue& v : record.values) {
        // Keeps each four-byte write inside the filler just added: offset -1669 starts at its
        // first byte and -4 ends right before the anchor. Offsets outside that range are skipped
        // silently, and of two values at the same offset the later one stays.
        if (v.offset >= -kValueBlockBefore && v.offset <= -4) put_value(out, anchor + v.offset, v.value);
    }
    // Comes after the values, so the marker stays whole where they collide: it covers offsets -877
    // to -869 and overwrites at least part of a value placed from -880 to -869.
    if (record.withModifiers) put_text(out, anchor - kModifiersDistance, record.modifiersMarker);
    append_text(out, record.anchorMarker);
    return anchor;
}

// Builds the bytes front to back with one random state, so the same layout gives the same bytes.
// Positions are noted as the buffer grows, which keeps both position lists parallel to
// layout.records.
Generated generate(const SaveLayout& layout) {
    Generated g;
    uint64_t state = layout.seed;
    append_filler(g.bytes, layout.leadingFiller, layout.filler, state);
    for (const RecordLayout& record : layout.records) {
        g.recordPositions.push_back(static_cast<int64_t>(g.bytes.size()));
        append_record(g.bytes, record);
        append_filler(g.bytes, record.gapBeforeAnchor, layout.filler, state);
        g.anchors.push_back(record.ownAnchor ? append_value_block(g.bytes, record, layout.filler, state) : -1);
        append_filler(g.bytes, layout.fillerBetween, layout.filler, state);
    }
    int64_t size = static_cast<int64_t>(g.bytes.size());
    if (layout.totalSize > size) append_filler(g.bytes, layout.totalSize - size, layout.filler, state);
    // A cut past the end is ignored. The recorded positions are not adjusted, so after a cut some
    // can lie at or beyond the end of the bytes; compare them with bytes.size() before use.
    if (layout.cutAt >= 0 && layout.cutAt < static_cast<int64_t>(g.bytes.size())) {
        g.bytes.resize(static_cast<size_t>(layout.cutAt));
    }
    return g;
}

std::string other_case(const std::string& text, uint64_t seed) {
    std::string out = text;
    uint64_t state = seed;
    bool changed = false;
    for (char& c : out) {
        // Non-letters take no draw, and each letter flips on the low bit of its own draw.
        if (is_letter(c) && (next_random(state) & 1)) {
            c = flip_case(c);
            changed = true;
        }
    }
    // When the draws flip nothing, the first letter is flipped, so a text with a letter in it
    // comes back different. One without letters comes back unchanged.
    if (!changed) {
        for (char& c : out) {
            if (is_letter(c)) {
                c = flip_case(c);
                break;
            }
        }
    }
    return out;
}

// Walks the catalogue's categories in a fixed order with one random state, so a seed gives
// repeatable values and a change to one category's draws shifts those of the later ones.
std::vector<FieldValue> typical_values(uint64_t seed) {
    build_field_catalogue();
    uint64_t state = seed;
    std::vector<FieldValue> values;
    const FieldCategory* c = fieldCatalogue.categories;
    // 1 to 10 here, 0 to 150 for the next category, then a flag that is set about one time in
    // eight.
    for (int i = 0; i < c[0].entryCount; ++i) values.push_back({c[0].entries[i].offset, 1 + random_below(state, 10)});
    for (int i = 0; i < c[1].entryCount; ++i) values.push_back({c[1].entries[i].offset, random_below(state, 151)});
    for (int i = 0; i < c[2].entryCount; ++i)
        values.push_back({c[2].entries[i].offset, random_below(state, 8) == 0 ? 1u : 0u});
    for (int i = 0; i < c[3].entryCount; ++i) values.push_back({c[3].entries[i].offset, 0});
    // One range for each entry of the last category, in entry order: 0 to 99999, 0 to 19, 0 to 2
    // and 18 to 60. The loop below indexes this array by entry, so the category may hold at most
    // four.
    const uint32_t misc[4] = {random_below(state, 100000), random_below(state, 20), random_below(state, 3),
                              18 + random_below(state, 43)};
    for (int i = 0; i < c[4].entryCount; ++i) values.push_back({c[4].entries[i].offset, misc[i]});
    return values;
}

// Hands out kinds and numbers in table order. The counts add up to 62, so character 16 (from 0) is
// "hf01", character 61 is the single "ro", and character 62 starts over at "hm01".
SaveLayout typical_save(int characters, bool customNames, int64_t totalSize, uint64_t seed) {
    struct Kind {
        const char* code;
        int count;
    };
    static const Kind kKinds[] = {{"hm", 16}, {"hf", 16}, {"tr", 5}, {"go", 6}, {"dc", 4},
                                  {"ra", 5},  {"sm", 5},  {"rv", 4}, {"ro", 1}};
    static const char* const kNames[] = {"Kess",  "Orin",  "Vala", "Tamsin", "Dax",  "Morrow",
                                         "Quill", "Sable", "Ivo",  "Rhea",   "Bram", "Lune"};
    SaveLayout layout;
    layout.filler = Filler::Text;
    layout.seed = seed;
    int kind = 0, number = 1;
    for (int i = 0; i < characters; ++i) {
        RecordLayout r;
        r.kind = kKinds[kind].code;
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", number);
        // "ro" carries letters in place of digits.
        r.number = r.kind == "ro" ? "bb" : digits;
        if (++number > kKinds[kind].count) {
            number = 1;
            kind = (kind + 1) % static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
        }
        if (customNames) {
            r.hasCustomName = true;
            // The twelve names repeat with a round number added: character 12 is "Kess1" and
            // character 25 is "Orin2".
            r.customName = kNames[i % 12];
            if (i >= 12) r.customName += std::to_string(i / 12);
        }
        // A seed of its own for each character makes the values differ between records yet repeat
        // from run to run.
        r.values = typical_values(seed + static_cast<uint64_t>(i));
        layout.records.push_back(r);
    }
    // Spread the filler: as much before the first record as between records.
    int64_t bare = static_cast<int64_t>(generate(layout).bytes.size());
    // There are characters + 1 gaps: one in front and one after each record. The division drops a
    // remainder, which totalSize makes generate add at the end: 10 spare bytes and 3 characters
    // give shares of 2, and the last 2 bytes are padding.
    if (totalSize > bare) {
        int64_t share = (totalSize - bare) / (characters + 1);
        layout.leadingFiller = share;
        layout.fillerBetween = share;
        layout.totalSize = totalSize;
    }
    return layout;
}

namespace {

// Fills `out` with `unit` repeated from `from` on: one copy, then what is
// filled copied after itself (a whole number of units each time), so that
// a flood of hundreds of MiB is written at memcpy speed.
void repeat(Bytes& out, int64_t from, const std::string& unit) {
    size_t start = static_cast<size_t>(from);
    if (start >= out.size() || unit.empty()) return;
    // A buffer with less room than one unit gets just the start of the unit.
    size_t filled = std::min(unit.size(), out.size() - start);
    std::memcpy(out.data() + start, unit.data(), filled);
    while (start + filled < out.size()) {
        // Never more than is already filled, so source and target do not overlap, as memcpy
        // requires. A 13-byte unit grows to 26, 52, 104 and so on, and the last copy is cut to
        // fit.
        size_t more = std::min(filled, out.size() - start - filled);
        std::memcpy(out.data() + start + filled, out.data() + start, more);
        filled += more;
    }
}

// The record of the floods: a listed kind and number, no custom name.
std::string flood_record() { return std::string(kRecordMarker) + "hm01"; }

}  // namespace

Bytes record_flood(int64_t size) {
    Bytes out(static_cast<size_t>(size > 0 ? size : 0));
    // The final record may be cut off, since the size need not be a multiple of 13.
    repeat(out, 0, flood_record());
    return out;
}

Bytes c_flood(int64_t size) { return Bytes(static_cast<size_t>(size > 0 ? size : 0), 'C'); }

Bytes anchor_flood(int64_t size) {
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    std::string record = flood_record();
    if (out.size() >= record.size()) put_text(out, 0, record);
    int index = 0;
    // 18 is the length of "Current Attributes", so the last one still fits whole. Starting at 1000
    // puts the first "Modifiers" at 123, clear of the record. As 877 and 200 do not divide, each
    // later "Modifiers" also starts 123 bytes after a multiple of 200, between two anchors.
    for (int64_t p = 1000; p + 18 <= size; p += 200, ++index) {
        put_text(out, p, kAnchorMarker);
        if (index % 10 == 0) put_text(out, p - kModifiersDistance, kModifiersMarker);
    }
    return out;
}

Bytes character_then_record_flood(int64_t size) {
    Bytes out = record_flood(size);
    constexpr int64_t kAnchor = 1000;
    if (size < kAnchor + 18) return out;
    // Clears the flood's records from in front of the anchor, leaving the one put back at 0. Byte
    // 1018 falls inside a 13-byte record, so the next whole one starts at 1027.
    std::fill(out.begin(), out.begin() + kAnchor + 18, 0);
    put_text(out, 0, flood_record());
    put_text(out, kAnchor - kModifiersDistance, kModifiersMarker);
    put_text(out, kAnchor, kAnchorMarker);
    return out;
}

Bytes bare_anchor_flood(int64_t size) {
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    std::string record = flood_record();
    if (out.size() >= record.size()) put_text(out, 0, record);
    // The first 18 bytes hold the 13-byte record; from there the markers touch with no gap.
    for (int64_t p = 18; p + 18 <= size; p += 18) put_text(out, p, kAnchorMarker);
    return out;
}

namespace {

// A record at the start and one character ending the bytes: its record,
// "Modifiers", and "Current Attributes" 877 bytes after it, which both
// records get.
void wait_through(Bytes& out) {
    // The four letters stand where append_record writes its four bytes after the number.
    const std::string record = flood_record() + "abcd";
    constexpr int64_t kTail = 1000;
    // Buffers under 2000 bytes are left as they are, so the cleared start and the tail cannot
    // overlap.
    if (static_cast<int64_t>(out.size()) < 2 * kTail) return;
    int64_t end = static_cast<int64_t>(out.size());
    // The zeros go beyond the 17-byte record, so the flood's pattern does not run right up against
    // it.
    std::fill(out.begin(), out.begin() + 32, 0);
    put_text(out, 0, record);
    std::fill(out.end() - kTail, out.end(), 0);
    put_text(out, end - kTail, record);
    // With 3000 bytes the last record is at 2000, "Modifiers" at 2083 and the anchor at 2960, with
    // 22 zeros after it.
    int64_t anchor = end - 40;
    put_text(out, anchor - kModifiersDistance, kModifiersMarker);
    put_text(out, anchor, kAnchorMarker);
}

}  // namespace

int near_miss_length(NearMiss which) { return which == NearMiss::Record ? 9 : which == NearMiss::Anchor ? 18 : 9; }

// `broken` must be from 0 to near_miss_length(which) - 1, as it indexes the marker directly.
Bytes near_miss_flood(NearMiss which, int broken, int64_t size) {
    std::string record = kRecordMarker;
    std::string anchor = kAnchorMarker;
    std::string modifiers = kModifiersMarker;
    // A reference to one of the three local copies, so the change below reaches that marker alone
    // and the others are repeated intact.
    std::string& marker = which == NearMiss::Record ? record : which == NearMiss::Anchor ? anchor : modifiers;
    char& b = marker[static_cast<size_t>(broken)];
    b = b >= 'a' && b <= 'z'   ? static_cast<char>(b - 'a' + 'A')
        : b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a')
                               : '~';
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    // 877 = 31 * 28 + 9: the "Modifiers" 19 bytes into one unit is 877
    // bytes before the "Current Attributes" 32 units on.
    repeat(out, 0, which == NearMiss::Record ? record : anchor + "#" + modifiers);
    wait_through(out);
    return out;
}

Bytes spaced_probe_flood(int64_t size) {
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    // The 'C' at 3k has a '_' at 3k + 8 = 3(k + 2) + 2, the same distance as from the first to the
    // last byte of "CORE_rec_".
    repeat(out, 0, "Cx_");
    wait_through(out);
    return out;
}

Bytes anchor_probe_flood(int64_t size, bool waiting) {
    // 'C' at 4k, 's' at 4k + 17 = 4(k + 4) + 1, 'M' at 4k - 877 = 4(k - 220) + 3.
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    repeat(out, 0, "CsxM");
    if (waiting) wait_through(out);
    return out;
}

Bytes records_then_anchor(int64_t size) {
    Bytes out = record_flood(size);
    constexpr int64_t kTail = 1000;
    if (size < 2 * kTail) return out;
    // Zeroing the tail after the flood may cut the last record short, and keeps records out of the
    // space around the anchor.
    std::fill(out.end() - kTail, out.end(), 0);
    put_text(out, size - 40 - kModifiersDistance, kModifiersMarker);
    put_text(out, size - 40, kAnchorMarker);
    return out;
}

Bytes anchors_without_records(int64_t size) {
    Bytes out(static_cast<size_t>(size > 0 ? size : 0), 0);
    // "Modifiers" starts at multiples of 179. An anchor starts 877 = 4 * 179 + 161 bytes later and
    // ends 161 + 18 = 179 bytes into its step, right where the next "Modifiers" begins, so neither
    // overwrites the other.
    for (int64_t p = kModifiersDistance; p + 18 <= size; p += 179) {
        put_text(out, p - kModifiersDistance, kModifiersMarker);
        put_text(out, p, kAnchorMarker);
    }
    return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write. Its result counts too, because
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

namespace {

// Splits a line into words; a word may be quoted to hold blanks ("Billy Bob").
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            // Quotes may open in the middle of a word, so name="Billy Bob" becomes the single word
            // name=Billy Bob.
            if (line[i] == '"') {
                size_t end = line.find('"', i + 1);
                // An unclosed quote takes the rest of the line; i then ends up past the end, which
                // stops both loops.
                if (end == std::string::npos) end = line.size();
                word += line.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

// Applies the options from left to right to `r`, which may be half filled when this returns false;
// parse_description then drops it.
bool parse_record(const std::vector<std::string>& words, uint64_t seed, RecordLayout& r, std::string& error) {
    if (words.size() < 3) {
        error = "record needs a kind and a number (\"-\" for none)";
        return false;
    }
    r.kind = words[1];
    r.number = words[2] == "-" ? "" : words[2];
    for (size_t i = 3; i < words.size(); ++i) {
        const std::string& w = words[i];
        int64_t n = 0;
        if (w.rfind("name=", 0) == 0) {
            r.hasCustomName = true;
            r.customName = w.substr(5);
        } else if (w == "unterminated") {
            r.terminateName = false;
        } else if (w == "shared") {
            r.ownAnchor = false;
        } else if (w == "nomodifiers") {
            r.withModifiers = false;
        } else if (w == "typical") {
            // Replaces the values collected so far, whereas value= appends. To override a typical
            // value, value= must come after "typical"; append_value_block then writes it last.
            r.values = typical_values(seed);
        } else if (w.rfind("gap=", 0) == 0 && parse_number(w.substr(4), n)) {
            r.gapBeforeAnchor = n;
        } else if (w.rfind("case=", 0) == 0 && parse_number(w.substr(5), n)) {
            // Hides the parameter of the same name, so case= has no influence on the typical
            // values. The four markers use consecutive seeds to vary their patterns separately.
            uint64_t seed = static_cast<uint64_t>(n);
            r.recordMarker = other_case(kRecordMarker, seed);
            r.customNameMarker = other_case(kCustomNameMarker, seed + 1);
            r.modifiersMarker = other_case(kModifiersMarker, seed + 2);
            r.anchorMarker = other_case(kAnchorMarker, seed + 3);
        } else if (w.rfind("value=", 0) == 0) {
            size_t colon = w.find(':');
            int64_t offset = 0, value = 0;
            if (colon == std::string::npos || !parse_number(w.substr(6, colon - 6), offset) ||
                !parse_number(w.substr(colon + 1), value)) {
                error = "value=OFFSET:VALUE expected, got " + w;
                return false;
            }
            // Both numbers are narrowed to 32 bits, so a value of -1 is stored as four 0xFF bytes.
            // The offset's range is checked later, in append_value_block.
            r.values.push_back({static_cast<int32_t>(offset), static_cast<uint32_t>(value)});
        } else {
            error = "unknown record option " + w;
            return false;
        }
    }
    return true;
}

}  // namespace

// Sets `value` on success alone. Signs are accepted, and "64K" gives 65536.
bool parse_number(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    // No digits were read, which also rejects a lone "K".
    if (end == text.c_str()) return false;
    int64_t scale = 1;
    if (*end == 'K' || *end == 'k') {
        scale = 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        scale = 1024 * 1024;
        ++end;
    }
    // Just one suffix letter may follow the number: "2M" passes, "2MB" does not.
    if (*end != 0) return false;
    value = static_cast<int64_t>(v) * scale;
    return true;
}

// Changes the layout line by line without resetting it: settings not mentioned keep the caller's
// values, a repeated setting takes its last value, and lines before a bad one stay applied.
bool parse_description(const std::string& text, SaveLayout& layout, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::vector<std::string> words = split_words(line);
        // '#' starts a comment only as the first character of the first word; further along it is
        // ordinary text.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string& key = words[0];
        int64_t n = 0;
        bool ok = true;
        if (key == "record") {
            RecordLayout r;
            // Uses the seed known at this line, so a later "seed" line does not alter this
            // record's typical values, though generate still uses it for the filler. Adding the
            // line number gives records different values, and moving a record to another line
            // changes them.
            ok = parse_record(words, layout.seed + static_cast<uint64_t>(lineNumber), r, error);
            if (ok) layout.records.push_back(r);
        } else if (key == "filler" && words.size() == 2 && (words[1] == "zeros" || words[1] == "text")) {
            layout.filler = words[1] == "text" ? Filler::Text : Filler::Zeros;
        } else if (words.size() == 2 && parse_number(words[1], n)) {
            if (key == "leading")
                layout.leadingFiller = n;
            else if (key == "between")
                layout.fillerBetween = n;
            else if (key == "size")
                layout.totalSize = n;
            else if (key == "cut")
                layout.cutAt = n;
            else if (key == "seed")
                layout.seed = static_cast<uint64_t>(n);
            else
                ok = false, error = "unknown setting " + key;
        } else {
            ok = false;
            error = "cannot read: " + line;
        }
        if (!ok) {
            // Blank and comment lines are counted too, so the number matches the one an editor
            // shows.
            error = "line " + std::to_string(lineNumber) + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace qvn::savegen
