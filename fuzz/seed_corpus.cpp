// fuzz_seeds OUTPUT: writes the seed corpora of the fuzz targets into
// OUTPUT/scanner, OUTPUT/key_decoder and OUTPUT/save_names. The saves come
// from the save generator, in the shapes the scanner's tests build: custom
// names, cuts at every part of a record, markers in another letter case,
// shared anchors, anchors too near the start, more than 100 records.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "savegen/savegen.h"

namespace {

using namespace qvn::savegen;

std::string output;
// Goes up only after write_file has succeeded, so the total that main prints leaves out the seeds
// that failed.
int written = 0;

void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string folder = output + "/" + target;
    // mkdir makes a single level, so main must have made the output folder first. The result is
    // ignored because the folder exists from the second seed of a target on; a real failure shows
    // when write_file fails.
    mkdir(folder.c_str(), 0755);
    if (!write_file(folder + "/" + name, bytes)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        // One failed seed does not stop the run: the callers go on with the next.
        return;
    }
    ++written;
}

void write_seed(const std::string& target, const std::string& name, const std::string& text) {
    // Copies by length, not up to a terminator, so zero bytes inside the text reach the file.
    write_seed(target, name, Bytes(text.begin(), text.end()));
}

RecordLayout record(const std::string& kind, const std::string& number) {
    RecordLayout r;
    r.kind = kind;
    r.number = number;
    return r;
}

RecordLayout named(const std::string& kind, const std::string& number, const std::string& name) {
    RecordLayout r = record(kind, number);
    r.hasCustomName = true;
    r.customName = name;
    return r;
}

void scanner_seeds() {
    write_seed("scanner", "typical-3", generate(typical_save(3, false, -1, 1)).bytes);
    write_seed("scanner", "typical-4-named", generate(typical_save(4, true, -1, 2)).bytes);

    SaveLayout kinds;
    for (const char* kind : {"hm", "hf", "tr", "go", "dc", "ra", "sm", "rv"})
        kinds.records.push_back(record(kind, "01"));
    kinds.records.push_back(record("ro", "bb"));
    kinds.records.push_back(record("xx", "01"));
    kinds.records.push_back(record("hm", "17"));
    // The ten records before the last get no anchor of their own; only the closing "hm" 17 has
    // one.
    for (RecordLayout& r : kinds.records) r.ownAnchor = false;
    kinds.records.back().ownAnchor = true;
    write_seed("scanner", "every-kind-shared-anchor", generate(kinds).bytes);

    // A record with a custom name, cut inside each of its parts.
    SaveLayout one;
    one.records.push_back(named("hm", "01", "Kess"));
    Generated whole = generate(one);
    int64_t at = whole.recordPositions.empty() ? 0 : whole.recordPositions[0];
    // The cuts count from the start of the record, but the file name carries the offset in the
    // whole save. A cut at or past the end leaves the save whole. The last three cuts are one byte
    // apart.
    for (int64_t cut : {at + 5, at + 10, at + 12, at + 20, at + 30, at + 40, at + 42, at + 43, at + 44}) {
        Bytes bytes = whole.bytes;
        if (cut < static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<size_t>(cut));
        write_seed("scanner", "cut-" + std::to_string(cut), bytes);
    }

    SaveLayout longName;
    longName.records.push_back(named("xx", "", std::string(300, 'N')));
    write_seed("scanner", "name-300", generate(longName).bytes);

    SaveLayout unterminated;
    unterminated.records.push_back(named("hf", "02", "Open"));
    unterminated.records[0].terminateName = false;
    write_seed("scanner", "name-unterminated", generate(unterminated).bytes);

    SaveLayout cased;
    // The first three records each change one thing about the markers or modifiers; the fourth
    // keeps the defaults, so an ordinary record follows the odd ones.
    cased.records.push_back(named("hm", "03", "Case"));
    cased.records[0].recordMarker = other_case(kRecordMarker, 3);
    cased.records.push_back(named("hm", "04", "Fine"));
    cased.records[1].anchorMarker = other_case(kAnchorMarker, 4);
    cased.records.push_back(record("hm", "05"));
    cased.records[2].withModifiers = false;
    cased.records.push_back(record("hm", "06"));
    write_seed("scanner", "other-case-markers", generate(cased).bytes);

    // Many records, one anchor: the table keeps the first 100.
    SaveLayout crowd;
    for (int i = 0; i < 120; ++i) {
        RecordLayout r = record(i % 2 ? "hm" : "zz", i % 2 ? "02" : "");
        // Only the last record, index 119, has an anchor, so it comes after more records than the
        // table can hold.
        r.ownAnchor = i == 119;
        crowd.records.push_back(r);
    }
    write_seed("scanner", "120-records", generate(crowd).bytes);

    // An anchor too close to the start, and a qualifying one before any record.
    Bytes early;
    append_text(early, "Modifiers");
    // Padding with zeros fixes the offsets: the first "Current Attributes" starts at 877 with the
    // record text right behind it, and the second starts at 2000.
    early.resize(877, 0);
    append_text(early, "Current Attributes");
    append_text(early, "CORE_rec_hm01....");
    early.resize(2000, 0);
    append_text(early, "Current Attributes");
    write_seed("scanner", "early-anchors", early);

    write_seed("scanner", "record-flood", record_flood(4096));
    write_seed("scanner", "anchor-flood", anchor_flood(8192));
}

void key_seeds() {
    // The first byte picks the form (bit 0: the kitty protocol was seen) and
    // how often a timeout falls; the rest are key sequences as terminals send them.
    const std::string legacy = "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1bOA\x1bOH\r\n-=+[]";
    // Modifiers are sent plus one, then a colon and the event: 1 press, 2 repeat, 3 release. So
    // 13;1:1u and 13;1:3u are Enter going down and up, and 129 is 1 + 128, Num Lock alone.
    const std::string kitty =
        "\x1b[13;1:1u\x1b[13;1:3u\x1b[27u\x1b[45;129u\x1b[57407;129u\x1b[1;1:1A\x1b[1;1:3A"
        "\x1b[5;1:2~\x1b[6;5:3~\x1b[223::45;1:1u\x1b[43:61:61;2u\x1b[57414u\x1b[57441;2:1u";
    // The second number is the scan code and the fourth tells down (1) from up (0). 72 is 0x48,
    // the Up key; 200 is above 127, the highest make code the key table has an entry for.
    const std::string win32 = "\x1b[38;72;0;1;0;1_\x1b[38;72;0;0;0;1_\x1b[13;28;13;1;0;1_\x1b[0;200;0;1;0;1_";
    // These are a terminal's replies to queries, not keys: the kitty flags (ending in u) and
    // device attributes (ending in c).
    const std::string answers = "\x1b[?15u\x1b[?62;22c\x1b[?1;2c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    // Ends in two bare escapes, so with the legacy keys appended three escapes stand in a row
    // before "[A".
    const std::string modified = "\x1b[1;5C\x1b[c\x1b[d\x1bOa\x1bOb\x1b[7$\x1b[8^\x1b[5@\x1b\x1b[C\x1b\x1bOd\x1b\x1b";
    // The second paste holds broken beginnings of its end marker before the real one; the final
    // "-" lies outside the paste. A hex escape takes in every hex digit after it, so text starting
    // with 0-9 or a-f must not directly follow \x1b.
    const std::string pastes = "\x1b[200~]=[\x1b[C\x1b[201~\x1b[200~\x1b\x1b[201\x1b[20\x1b[201~-";
    // The leading byte is built with a count because a plain "\x00" literal would convert to an
    // empty string and lose it.
    write_seed("key_decoder", "legacy", std::string(1, '\x00') + legacy);
    write_seed("key_decoder", "kitty", std::string(1, '\x01') + kitty);
    write_seed("key_decoder", "win32", std::string(1, '\x00') + win32);
    write_seed("key_decoder", "answers", std::string(1, '\x03') + answers + kitty);
    write_seed("key_decoder", "lone-escapes", std::string(1, '\x04') + "\x1b\x1b\x1b[\x1b]\x1bO\x1b" + legacy);
    write_seed("key_decoder", "modified", std::string(1, '\x00') + modified + legacy);
    write_seed("key_decoder", "pastes", std::string(1, '\x05') + pastes + kitty);
    // Eighty digits make a number too large for a 64-bit integer; the legacy keys after it give
    // the decoder ordinary input again.
    write_seed("key_decoder", "overlong", std::string(1, '\x00') + "\x1b[" + std::string(80, '1') + "u" + legacy);
}

void name_seeds() {
    // Among these are a UTF-8 sequence cut short (e2 82), an encoded surrogate (ed a0 80), a valid
    // four-byte character, and base names of eight and nine letters.
    const char* names[] = {
        "slot1.sav",
        "SLOT1.SAV",
        "Slot1.SAV",
        "Quick Save.sav",
        ".sav",
        "x.sav.sav",
        "a.SAV",
        "sav",
        "a.sav.bak",
        "_under.sav",
        "%s%n.sav",
        "Zoë.sav",
        "\xff\xfe.sav",
        "\x1b[2J.sav",
        "\xe2\x82.sav",
        "\xed\xa0\x80.sav",
        "\xf0\x9f\x98\x80.sav",
        "ABCDEFGH.SAV",
        "ABCDEFGHI.SAV",
        "A.B.SAV",
        "A~1.SAV",
    };
    std::string all;
    int i = 0;
    for (const char* n : names) {
        // Numbered by position, name-0 to name-20, so a name inserted in the middle renames the
        // seeds after it.
        write_seed("save_names", "name-" + std::to_string(i++), std::string(n));
        // The zero byte goes between names only: none before the first, none after the last.
        if (!all.empty()) all.push_back('\0');
        all += n;
    }
    write_seed("save_names", "several", std::string(all, 0, all.size()));
    // The suffix adds four bytes: 59 + 4 = 63, 60 + 4 = 64, 196 + 4 = 200. The seed names state
    // these totals, so change both together.
    write_seed("save_names", "length-63", std::string(59, 'n') + ".sav");
    write_seed("save_names", "length-64", std::string(60, 'n') + ".sav");
    write_seed("save_names", "length-200", std::string(196, 'n') + ".sav");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT\n");
        return 2;
    }
    // Must be set before the seed functions run, since write_seed builds its paths from it.
    output = argv[1];
    mkdir(output.c_str(), 0755);
    scanner_seeds();
    key_seeds();
    name_seeds();
    std::printf("fuzz_seeds: %d seeds in %s\n", written, output.c_str());
    return 0;
}
