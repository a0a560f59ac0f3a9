// Stored values and the six edit operations, checked against the bytes of a
// real file: what is written, where, and that refusals write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "host/files.h"
#include "savedata/field_catalogue.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/little_endian.h"
#include "savegen/savegen.h"
#include "support/common/field_list_save.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;
using test::TempFolder;

uint32_t bytes_at(const Bytes& b, int64_t p) { return load_le32(&b.at(static_cast<size_t>(p))); }

// A file of `size` bytes of a recognisable pattern, opened as the open
// save, with one character whose anchor is `anchor`, on the field list of
// "Statistics" with "ST" selected.
class StoredValueTest : public ::testing::Test {
protected:
    void open_save(int64_t size, int32_t anchor) {
        original_.resize(static_cast<size_t>(size));
        for (size_t i = 0; i < original_.size(); ++i) original_[i] = static_cast<unsigned char>(i * 7 + 3);
        ASSERT_TRUE(test::open_field_list_save(folder_, original_, anchor, &path_));
    }
    void TearDown() override { close_open_save(); }

    void store(int64_t position, uint32_t value) {
        unsigned char b[4];
        store_le32(b, value);
        ASSERT_EQ(host_write_at(openSave, position, b, 4), 4);
        std::memcpy(original_.data() + position, b, 4);
    }
    Bytes file_now() { return test::read_bytes(path_); }

    TempFolder folder_;
    std::string path_;
    Bytes original_;
};

TEST_F(StoredValueTest, ReadsLittleEndianSignedValue) {
    open_save(4096, 3000);
    store(100, 0x12345678u);
    store(200, 0xFFFFFFFFu);
    store(300, 0x80000000u);
    EXPECT_EQ(read_value(openSave, 100), 0x12345678);
    EXPECT_EQ(read_value(openSave, 200), -1);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, 300)), 2147483648u);
}

TEST_F(StoredValueTest, BytesPastTheEndOrBeforeTheStartCountAsFF) {
    open_save(1000, 999);
    // Two bytes inside the file, two past its end.
    uint32_t partial = static_cast<uint32_t>(read_value(openSave, 998));
    EXPECT_EQ(partial, uint32_t(original_[998]) | uint32_t(original_[999]) << 8 | 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, 1000)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, -1)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, -2147483647 - 1)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(kNoFile, 0)), 4294967295u);
}

// Several values read together are each what read_value gives alone:
// close together or far apart, overlapping, in any order, before the start
// or across and past the end of the file, or with no file.
TEST_F(StoredValueTest, ValuesReadTogetherAreEachWhatItsOwnReadGives) {
    open_save(4000, 3000);
    const int32_t kMin = -2147483647 - 1;
    struct Case {
        const char* name;
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {"consecutive", {100, 104, 108, 112}},
        {"out of order and overlapping", {120, 101, 100, 118, 101}},
        {"before the start", {-1, 8, kMin, 0, -4}},
        {"across and past the end", {3990, 3994, 3996, 3998, 4000, 5000}},
        {"farther apart than one read spans", {0, 3000, 1500, 3996}},
        {"only before the start", {-8, kMin}},
        {"none", {}},
    };
    for (HostFile file : {openSave, kNoFile}) {
        for (const Case& c : cases) {
            std::vector<int32_t> values(c.positions.size(), 0x5A5A5A5A);
            read_values(file, c.positions.data(), static_cast<int>(c.positions.size()), values.data());
            for (size_t i = 0; i < c.positions.size(); ++i) {
                EXPECT_EQ(values[i], read_value(file, c.positions[i]))
                    << c.name << ", position " << c.positions[i] << (is_open(file) ? "" : ", no file");
            }
        }
    }
}

TEST_F(StoredValueTest, WriteValuePutsFourBytesLeastSignificantFirstAndNothingElse) {
    open_save(4096, 3000);
    struct Case {
        int32_t value;
        unsigned char bytes[4];
    };
    const Case cases[] = {{2147483647, {0xFF, 0xFF, 0xFF, 0x7F}},
                          {1, {0x01, 0x00, 0x00, 0x00}},
                          {0, {0x00, 0x00, 0x00, 0x00}},
                          {0x01020304, {0x04, 0x03, 0x02, 0x01}}};
    for (const Case& c : cases) {
        ASSERT_EQ(write_value(openSave, 1331, c.value), WriteOutcome::Written);
        Bytes expected = original_;
        std::memcpy(expected.data() + 1331, c.bytes, 4);
        EXPECT_EQ(file_now(), expected) << c.value;
    }
}

TEST_F(StoredValueTest, WriteFailsUnlessAllFourBytesLieInsideTheFile) {
    open_save(1000, 999);
    EXPECT_EQ(write_value(openSave, 997, 5), WriteOutcome::Failed);  // one byte would lie past the end
    EXPECT_EQ(lastWriteError, kWritePastTheEnd);
    EXPECT_EQ(write_value(openSave, 1000, 5), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, kWritePastTheEnd);
    EXPECT_EQ(write_value(openSave, -1, 5), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, kWriteBeforeTheStart);
    EXPECT_EQ(write_value(openSave, 10, -1), WriteOutcome::Refused);  // edits write 0 to 2147483647 only
    EXPECT_EQ(write_value(kNoFile, 10, 5), WriteOutcome::Refused);
    EXPECT_EQ(file_now(), original_);
    EXPECT_EQ(write_value(openSave, 996, 5), WriteOutcome::Written);  // the last four bytes
    EXPECT_EQ(file_now().size(), 1000u);
    EXPECT_EQ(bytes_at(file_now(), 996), 5u);
}

enum class Op { Left, Right, Minus, Equals, Zero, Maximum };

bool run(Op op) {
    switch (op) {
        case Op::Left: return decrement_by_one();
        case Op::Right: return increment_by_one();
        case Op::Minus: return decrement_by_hundred();
        case Op::Equals: return increment_by_hundred();
        case Op::Zero: return set_to_zero();
        case Op::Maximum: return set_to_maximum();
    }
    return false;
}

struct EditCase {
    const char* what;
    Op op;
    uint32_t stored;
    bool writes;
    uint32_t after;
};

const EditCase kEditCases[] = {
    {"left on 0 refused", Op::Left, 0, false, 0},
    {"left on 1", Op::Left, 1, true, 0},
    {"left on 2147483648 wraps to the maximum", Op::Left, 2147483648u, true, 2147483647},
    {"left on 2147483649 refused", Op::Left, 2147483649u, false, 2147483649u},
    {"left on 4294967295 refused", Op::Left, 4294967295u, false, 4294967295u},
    {"right on 2147483647 refused", Op::Right, 2147483647, false, 2147483647},
    {"right on 4294967295 (-1) writes 0", Op::Right, 4294967295u, true, 0},
    {"right on 2147483648 refused", Op::Right, 2147483648u, false, 2147483648u},
    {"right on 4294967294 refused", Op::Right, 4294967294u, false, 4294967294u},
    {"right on 41", Op::Right, 41, true, 42},
    {"minus on 250", Op::Minus, 250, true, 150},
    {"minus on 100", Op::Minus, 100, true, 0},
    {"minus on 40 clamps to 0", Op::Minus, 40, true, 0},
    {"minus on -5 clamps to 0", Op::Minus, 0xFFFFFFFBu, true, 0},
    {"minus on 2147483648 wraps up", Op::Minus, 2147483648u, true, 2147483548},
    {"equals on 5", Op::Equals, 5, true, 105},
    {"equals past the maximum clamps", Op::Equals, 2147483600, true, 2147483647},
    {"equals on the maximum writes it again", Op::Equals, 2147483647, true, 2147483647},
    {"equals on -50", Op::Equals, 0xFFFFFFCEu, true, 50},
    {"equals on -200 clamps to the maximum", Op::Equals, 0xFFFFFF38u, true, 2147483647},
    {"left bracket", Op::Zero, 123456, true, 0},
    {"left bracket on negative", Op::Zero, 0x80000000u, true, 0},
    {"right bracket", Op::Maximum, 7, true, 2147483647},
    {"right bracket on -1", Op::Maximum, 4294967295u, true, 2147483647},
};

TEST_F(StoredValueTest, EditOperationsOnTheFile) {
    open_save(8192, 5000);
    // "Small Guns", selected on the second row of the Skills list after a scroll.
    editor.fieldTable = fieldCatalogue.categories[1].entries;
    editor.fieldListCursor = {0, 1};
    const int64_t p = 5000 - 1493;
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.what);
        store(p, c.stored);
        ASSERT_EQ(value_position(), p);
        EXPECT_EQ(run(c.op), c.writes);
        Bytes expected = original_;
        store_le32(&expected[p], c.after);
        EXPECT_EQ(file_now(), expected);
        EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, static_cast<int32_t>(p))), c.after);
        std::memcpy(original_.data() + p, expected.data() + p, 4);
    }
}

TEST_F(StoredValueTest, MaximumIsWrittenAsFFFFFF7F) {
    open_save(8192, 5000);
    ASSERT_TRUE(set_to_maximum());
    Bytes now = file_now();
    const unsigned char expected[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(std::memcmp(now.data() + (5000 - 1669), expected, 4), 0);
}

TEST_F(StoredValueTest, EditsDoNothingOffTheFieldList) {
    open_save(8192, 5000);
    store(5000 - 1669, 50);
    for (int32_t mode : {SaveList, CharacterList, CategoryMenu}) {
        editor.mode = mode;
        for (Op op : {Op::Left, Op::Right, Op::Minus, Op::Equals, Op::Zero, Op::Maximum}) {
            EXPECT_FALSE(run(op)) << "mode " << mode;
        }
    }
    EXPECT_EQ(file_now(), original_);
}

TEST_F(StoredValueTest, ValuePositionFollowsTheCharacterAndFieldCursors) {
    open_save(8192, 5000);
    characters.count = 3;
    characters.anchors[0] = 2000;
    characters.anchors[1] = 4000;
    characters.anchors[2] = 6000;
    editor.characterListCursor = {1, 2};  // third character
    editor.fieldTable = fieldCatalogue.categories[4].entries;
    editor.fieldListCursor = {0, 4};  // "Age"
    EXPECT_EQ(value_position(), 6000 - 1613);
    editor.characterListCursor = {0, 2};
    editor.fieldTable = fieldCatalogue.categories[3].entries;
    editor.fieldListCursor = {0, 4};  // "Withdrawl"
    EXPECT_EQ(value_position(), 4000 - 889);
}

TEST_F(StoredValueTest, AnchorTooCloseToTheStartShowsAllBitsAndRefusesEdits) {
    // "ST" would lie 669 bytes before the file starts.
    open_save(4096, 1000);
    ASSERT_LT(value_position(), 0);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, value_position())), 4294967295u);
    for (Op op : {Op::Left, Op::Right, Op::Minus, Op::Equals, Op::Zero, Op::Maximum}) EXPECT_FALSE(run(op));
    EXPECT_EQ(file_now(), original_);
    // A field that does lie inside the file can still be edited.
    editor.fieldTable = fieldCatalogue.categories[3].entries;  // "Voodoo Addiction" at -901
    EXPECT_EQ(value_position(), 99);
    EXPECT_TRUE(set_to_zero());
    EXPECT_EQ(bytes_at(file_now(), 99), 0u);
}

TEST_F(StoredValueTest, AcceptedEditIsInTheFileAtOnceAndSurvivesARescan) {
    savegen::SaveLayout layout;
    savegen::RecordLayout r;
    r.values = {{-1493, 45}};
    layout.records = {r};
    layout.filler = savegen::Filler::Text;
    savegen::Generated g = savegen::generate(layout);
    ASSERT_TRUE(test::write_bytes(folder_.file("edit.sav"), g.bytes));
    test::use_single_save(folder_.path(), "edit.sav");
    ASSERT_EQ(scan_characters(0), 1);
    build_field_catalogue();
    init_editor_state();
    editor.fieldTable = fieldCatalogue.categories[1].entries;
    enter_screen(FieldList, editor.fieldListCursor, fieldCatalogue.categories[1].entryCount);
    ASSERT_TRUE(increment_by_one());
    // Visible to another reader before the save is closed.
    EXPECT_EQ(bytes_at(test::read_bytes(folder_.file("edit.sav")), g.anchors[0] - 1493), 46u);
    close_open_save();
    EXPECT_FALSE(is_open(openSave));
    ASSERT_EQ(scan_characters(0), 1);
    EXPECT_EQ(read_value(openSave, value_position()), 46);
    Bytes expected = g.bytes;
    expected[g.anchors[0] - 1493] = 46;
    EXPECT_EQ(test::read_bytes(folder_.file("edit.sav")), expected);
}

}  // namespace
}  // namespace qvn
