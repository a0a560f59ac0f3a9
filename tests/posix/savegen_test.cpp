// The save generator: layout of what it writes, the floods, the text
// description and the qvn_savegen command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "savedata/field_catalogue.h"
#include "savedata/scanner.h"
#include "savegen/little_endian.h"
#include "savegen/savegen.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using savegen::Bytes;

// The bounds are checked before the compare, so a negative offset, such as one counted back from
// an anchor of -1, gives false instead of a read outside the buffer. An EXPECT_FALSE on it
// therefore also passes for an offset out of range.
bool text_at(const Bytes& b, int64_t at, const std::string& text) {
    return at >= 0 && at + static_cast<int64_t>(text.size()) <= static_cast<int64_t>(b.size()) &&
           std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// A negative p becomes a huge index, on which at() throws. The value takes four bytes from p, so p
// may be at most b.size() - 4.
uint32_t value_at(const Bytes& b, int64_t p) { return load_le32(&b.at(static_cast<size_t>(p))); }

TEST(SavegenTest, RecordLayoutAndValueBlock) {
    savegen::SaveLayout layout;
    savegen::RecordLayout r;
    r.kind = "hf";
    r.number = "03";
    r.hasCustomName = true;
    r.customName = "Kess";
    r.values = {{-1669, 5}, {-889, 0x01020304}};
    layout.records = {r};
    layout.leadingFiller = 10;
    savegen::Generated g = savegen::generate(layout);
    // Ten bytes of leading filler put the first record at offset 10.
    ASSERT_EQ(g.recordPositions, (std::vector<int64_t>{10}));
    const int64_t rec = 10;
    EXPECT_TRUE(text_at(g.bytes, rec, "CORE_rec_hf03"));
    // The marker with kind and number takes 13 bytes and four more follow, so customName starts at
    // 17. Its 10 letters end at 27, and the name itself comes 12 bytes later, at 39, ended by a
    // tab.
    EXPECT_TRUE(text_at(g.bytes, rec + 17, "customName"));
    EXPECT_TRUE(text_at(g.bytes, rec + 39, "Kess\t"));
    ASSERT_EQ(g.anchors.size(), 1u);
    const int64_t a = g.anchors[0];
    EXPECT_TRUE(text_at(g.bytes, a, "Current Attributes"));
    // Modifiers and the values lie at fixed distances before the anchor, which is why value
    // offsets are negative.
    EXPECT_TRUE(text_at(g.bytes, a - 877, "Modifiers"));
    EXPECT_EQ(value_at(g.bytes, a - 1669), 5u);
    // Four different bytes, so a value stored in the wrong byte order would not compare equal.
    EXPECT_EQ(value_at(g.bytes, a - 889), 0x01020304u);
    EXPECT_EQ(scan_buffer(g.bytes.data(), static_cast<int64_t>(g.bytes.size())), 1);
    EXPECT_STREQ(characters.names[0], "Kess");
    EXPECT_EQ(characters.anchors[0], a);
}

TEST(SavegenTest, OptionsShapeTheFile) {
    savegen::SaveLayout layout;
    savegen::RecordLayout shared;
    shared.ownAnchor = false;
    savegen::RecordLayout noModifiers;
    noModifiers.withModifiers = false;
    noModifiers.anchorMarker = savegen::other_case(savegen::kAnchorMarker, 4);
    layout.records = {shared, noModifiers};
    layout.totalSize = 9000;
    layout.filler = savegen::Filler::Text;
    savegen::Generated g = savegen::generate(layout);
    EXPECT_EQ(g.bytes.size(), 9000u);
    // A record without an anchor of its own still has an entry, -1, so anchors[i] keeps belonging
    // to records[i].
    EXPECT_EQ(g.anchors[0], -1);
    EXPECT_FALSE(text_at(g.bytes, g.anchors[1] - 877, "Modifiers"));
    EXPECT_FALSE(text_at(g.bytes, g.anchors[1], "Current Attributes"));
    // Shows that the altered marker really stands at the anchor, so the mismatch above comes from
    // its letter case and not from a wrong position.
    EXPECT_TRUE(text_at(g.bytes, g.anchors[1], noModifiers.anchorMarker));
    // Text filler never holds the 'C' that begins a marker.
    layout.leadingFiller = 500;
    // The cut at 400 falls inside the 500 bytes of leading filler, so what is left is filler
    // alone, with no record in it.
    layout.cutAt = 400;
    Bytes cut = savegen::generate(layout).bytes;
    EXPECT_EQ(cut.size(), 400u);
    int blanks = 0;
    for (unsigned char c : cut) {
        EXPECT_NE(c, 'C');
        blanks += c == ' ';
    }
    // Some blanks but not only blanks: the filler has words with spaces between them.
    EXPECT_GT(blanks, 0);
    EXPECT_LT(blanks, 400);
}

TEST(SavegenTest, OtherCaseNeverEqualsTheText) {
    for (uint64_t seed = 0; seed < 200; ++seed) {
        std::string s = savegen::other_case("Modifiers", seed);
        EXPECT_NE(s, "Modifiers");
        // The length must stay the same, or everything placed after the altered marker would
        // shift.
        EXPECT_EQ(s.size(), 9u);
    }
}

TEST(SavegenTest, TypicalSaveFindsEveryCharacterWithItsValues) {
    build_field_catalogue();
    savegen::SaveLayout layout = savegen::typical_save(40, true, 256 * 1024, 11);
    savegen::Generated g = savegen::generate(layout);
    EXPECT_EQ(g.bytes.size(), 256u * 1024u);
    ASSERT_EQ(scan_buffer(g.bytes.data(), static_cast<int64_t>(g.bytes.size())), 40);
    for (int i = 0; i < 40; ++i) {
        // The scanner lists the characters in the order of their records, so index i means the
        // same one on both sides.
        EXPECT_EQ(characters.anchors[i], g.anchors[i]);
        for (const savegen::FieldValue& v : layout.records[i].values) {
            EXPECT_EQ(value_at(g.bytes, g.anchors[i] + v.offset), v.value);
        }
    }
    EXPECT_STREQ(characters.names[0], "Kess");
    // The thirteenth record has the first one's name again, with a number added.
    EXPECT_STREQ(characters.names[12], "Kess1");
    EXPECT_EQ(layout.records[0].values.size(), 134u);
}

TEST(SavegenTest, Floods) {
    Bytes records = savegen::record_flood(1000);
    EXPECT_EQ(records.size(), 1000u);
    // The marker is 13 bytes long, so offset 91 is the start of the eighth copy. Two in a row show
    // that nothing lies between them.
    EXPECT_TRUE(text_at(records, 13 * 7, "CORE_rec_hm01CORE_rec_hm01"));
    // Records with no anchor after them do not count as characters.
    EXPECT_EQ(scan_buffer(records.data(), 1000), 0);
    Bytes cs = savegen::c_flood(100);
    EXPECT_EQ(cs, Bytes(100, 'C'));
    Bytes anchors = savegen::anchor_flood(100000);
    EXPECT_TRUE(text_at(anchors, 0, "CORE_rec_hm01"));
    int markers = 0, qualifying = 0;
    for (int64_t p = 0; p + 18 <= 100000; ++p) {
        if (!text_at(anchors, p, "Current Attributes")) continue;
        ++markers;
        if (text_at(anchors, p - 877, "Modifiers")) ++qualifying;
    }
    // Markers start at 1000 and then every 200 bytes, the last one where its 18 bytes still fit:
    // 98982 / 200 gives 494, plus the first makes 495.
    EXPECT_EQ(markers, (100000 - 1000 - 18) / 200 + 1);
    // One marker in ten has Modifiers 877 bytes before it, beginning with the first: (495 + 9) /
    // 10 gives 50.
    EXPECT_EQ(qualifying, (markers + 9) / 10);
    EXPECT_EQ(scan_buffer(anchors.data(), 100000), 1);
    // Of the 50 qualifying anchors the single record gets the first.
    EXPECT_EQ(characters.anchors[0], 1000);
}

TEST(SavegenTest, TextDescription) {
    const std::string text =
        "# two characters sharing one anchor, and a spoilt one\n"
        "filler text\n"
        "leading 100\n"
        "record hm 01 shared\n"
        "record go 03 name=\"Billy Jo\" value=-1493:45 value=0x10:1\n"
        "record xx - nomodifiers gap=20 case=3\n"
        "size 16K\n";
    savegen::SaveLayout layout;
    std::string error;
    ASSERT_TRUE(savegen::parse_description(text, layout, error)) << error;
    ASSERT_EQ(layout.records.size(), 3u);
    EXPECT_EQ(layout.filler, savegen::Filler::Text);
    EXPECT_EQ(layout.leadingFiller, 100);
    EXPECT_EQ(layout.totalSize, 16 * 1024);
    EXPECT_FALSE(layout.records[0].ownAnchor);
    EXPECT_EQ(layout.records[1].customName, "Billy Jo");
    ASSERT_EQ(layout.records[1].values.size(), 2u);
    EXPECT_EQ(layout.records[1].values[0].offset, -1493);
    EXPECT_EQ(layout.records[1].values[0].value, 45u);
    // A dash in the description stands for an empty number.
    EXPECT_EQ(layout.records[2].number, "");
    EXPECT_FALSE(layout.records[2].withModifiers);
    EXPECT_NE(layout.records[2].recordMarker, "CORE_rec_");
    EXPECT_EQ(layout.records[2].gapBeforeAnchor, 20);

    savegen::Generated g = savegen::generate(layout);
    // Two of the three records: the third one's marker has its case altered, so the scanner does
    // not see it.
    ASSERT_EQ(scan_buffer(g.bytes.data(), static_cast<int64_t>(g.bytes.size())), 2);
    EXPECT_STREQ(characters.names[0], "Robin");
    EXPECT_STREQ(characters.names[1], "Billy Jo");
    // The shared record has no anchor of its own and takes the next one in the file, that of the
    // second record.
    EXPECT_EQ(characters.anchors[0], g.anchors[1]);
    EXPECT_EQ(characters.anchors[1], g.anchors[1]);

    for (const char* bad :
         {"record hm\n", "record hm 01 bogus\n", "size lots\n", "frobnicate 3\n", "record hm 01 value=12\n"}) {
        savegen::SaveLayout s;
        EXPECT_FALSE(savegen::parse_description(bad, s, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

// Gives the status from std::system, not the plain exit code, so callers only compare it with 0.
// The arguments pass through the shell unquoted, so a path in them must hold no spaces or shell
// characters.
int run(const std::string& arguments) {
    return std::system((std::string(QVN_SAVEGEN_BINARY) + " " + arguments + " >/dev/null 2>&1").c_str());
}

TEST(SavegenCommandTest, WritesTheAskedSaves) {
    test::TempFolder t;
    ASSERT_EQ(run("--characters 5 --custom-names --size 64K " + t.file("typical.sav")), 0);
    Bytes typical = test::read_bytes(t.file("typical.sav"));
    EXPECT_EQ(typical.size(), 64u * 1024u);
    EXPECT_EQ(scan_buffer(typical.data(), static_cast<int64_t>(typical.size())), 5);

    ASSERT_EQ(run("--record-flood 1M " + t.file("flood.sav")), 0);
    Bytes flood = test::read_bytes(t.file("flood.sav"));
    EXPECT_EQ(flood, savegen::record_flood(1024 * 1024));

    // The cut applies to floods too: 4096 bytes are asked for and the first 100 written.
    ASSERT_EQ(run("--c-flood 4K --cut 100 " + t.file("c.sav")), 0);
    EXPECT_EQ(test::read_bytes(t.file("c.sav")), Bytes(100, 'C'));

    ASSERT_EQ(run("--anchor-flood 64K " + t.file("anchors.sav")), 0);
    EXPECT_EQ(test::read_bytes(t.file("anchors.sav")), savegen::anchor_flood(64 * 1024));

    ASSERT_TRUE(
        test::write_bytes(t.file("d.txt"), Bytes{'r', 'e', 'c', 'o', 'r', 'd', ' ', 'r', 'o', ' ', 'b', 'b', '\n'}));
    ASSERT_EQ(run("--describe " + t.file("d.txt") + " " + t.file("d.sav")), 0);
    Bytes described = test::read_bytes(t.file("d.sav"));
    ASSERT_EQ(scan_buffer(described.data(), static_cast<int64_t>(described.size())), 1);
    EXPECT_STREQ(characters.names[0], "HR1205");
}

TEST(SavegenCommandTest, RefusesBadArguments) {
    test::TempFolder t;
    EXPECT_NE(run(""), 0);
    EXPECT_NE(run("--characters"), 0);
    EXPECT_NE(run("--size big " + t.file("x.sav")), 0);
    EXPECT_NE(run("--frobnicate " + t.file("x.sav")), 0);
    EXPECT_NE(run("--describe " + t.file("missing.txt") + " " + t.file("x.sav")), 0);
    // The options are valid here; the command must fail because the folder for the output does not
    // exist.
    EXPECT_NE(run("--characters 1 " + t.file("no/such/folder/x.sav")), 0);
}

}  // namespace
}  // namespace qvn
