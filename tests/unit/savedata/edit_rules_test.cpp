// The six edit operations of the field list (savedata/edit_rules), checked
// against the bytes of a real file: what each writes, where, its refusals
// and clamps, and that a refusal writes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "savedata/edit_rules.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/little_endian.h"
#include "savegen/savegen.h"
#include "support/common/field_list_save.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;

using EditRulesTest = test::FieldListSaveTest;

// Each test opens a save, points the shared editor state at a value, runs an edit and in most
// cases compares the whole file with an expected copy, so that a stray write anywhere shows. The
// place of a value is the selected character's anchor plus the selected field's negative offset,
// which value_position() works out from the cursors, the field table and the character table.
// Those are globals, so a test sets them before it calls an operation. The last test gets its
// state from a real scan and catalogue build.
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
    // Reached only by a value outside the enumerators; it counts as a refusal.
    return false;
}

// `writes` is the return value expected of the operation. `after` is what the file must hold
// afterwards, so a refused case repeats `stored` there.
struct EditCase {
    const char* what;
    Op op;
    uint32_t stored;
    bool writes;
    uint32_t after;
};

// Values are the bit patterns of signed 32-bit numbers: 4294967295 is -1 and 2147483648 the lowest
// negative. Steps of a hundred work on the signed value: -50 + 100 = 50 is written, while -200 +
// 100 = -100 is still negative and becomes the maximum. The lowest value minus 100 wraps to
// 2147483548, which is positive and so stays.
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

TEST_F(EditRulesTest, EditOperationsOnTheFile) {
    open_save(8192, 5000);
    // "Small Guns", selected on the second row of the Skills list after a scroll.
    editor.fieldTable = fieldCatalogue.categories[1].entries;
    // The row counts from 1, so {0, 1} selects entry 0 + 1 - 1 = 0, at offset -1493 and file
    // position 3507.
    editor.fieldListCursor = {0, 1};
    const int64_t p = 5000 - 1493;
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.what);
        store(p, c.stored);
        // Stops the test if the cursors select another value, since each check below relies on p.
        ASSERT_EQ(value_position(), p);
        EXPECT_EQ(run(c.op), c.writes);
        // Only the four bytes at p may differ from the file before the edit. In a refused case
        // `after` equals the stored value, so the expected file is the unchanged one.
        Bytes expected = original_;
        store_le32(&expected[p], c.after);
        EXPECT_EQ(file_now(), expected);
        EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, static_cast<int32_t>(p))), c.after);
        // Brings original_ in step with the edited file, so the next case starts from what is
        // there now.
        std::memcpy(original_.data() + p, expected.data() + p, 4);
    }
}

TEST_F(EditRulesTest, MaximumIsWrittenAsFFFFFF7F) {
    open_save(8192, 5000);
    ASSERT_TRUE(set_to_maximum());
    Bytes now = file_now();
    // The bytes are spelled out, lowest first, so this check doesn't lean on the little-endian
    // helper the other test uses.
    const unsigned char expected[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(std::memcmp(now.data() + (5000 - 1669), expected, 4), 0);
}

TEST_F(EditRulesTest, EditsDoNothingOffTheFieldList) {
    open_save(8192, 5000);
    // On the field list each of the six operations would accept 50 and change it, so a refusal
    // below can only come from the mode.
    store(5000 - 1669, 50);
    for (int32_t mode : {SaveList, CharacterList, CategoryMenu}) {
        editor.mode = mode;
        for (Op op : {Op::Left, Op::Right, Op::Minus, Op::Equals, Op::Zero, Op::Maximum}) {
            EXPECT_FALSE(run(op)) << "mode " << mode;
        }
    }
    EXPECT_EQ(file_now(), original_);
}

TEST_F(EditRulesTest, ValuePositionFollowsTheCharacterAndFieldCursors) {
    open_save(8192, 5000);
    characters.count = 3;
    characters.anchors[0] = 2000;
    characters.anchors[1] = 4000;
    characters.anchors[2] = 6000;
    // The index is top plus row minus one: 1 + 2 - 1 = 2, the anchor at 6000. With {0, 2} further
    // down it is 1, the anchor at 4000.
    editor.characterListCursor = {1, 2};  // third character
    editor.fieldTable = fieldCatalogue.categories[4].entries;
    editor.fieldListCursor = {0, 4};  // "Age"
    EXPECT_EQ(value_position(), 6000 - 1613);
    editor.characterListCursor = {0, 2};
    editor.fieldTable = fieldCatalogue.categories[3].entries;
    editor.fieldListCursor = {0, 4};  // "Withdrawl"
    EXPECT_EQ(value_position(), 4000 - 889);
}

TEST_F(EditRulesTest, AnchorTooCloseToTheStartShowsAllBitsAndRefusesEdits) {
    // "ST" would lie 669 bytes before the file starts.
    open_save(4096, 1000);
    // 1000 - 1669 = -669, a position outside the file.
    ASSERT_LT(value_position(), 0);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, value_position())), 4294967295u);
    // The value shown reads as -1, which Right would turn into 0 if it were stored in the file.
    // The refusal therefore has to come from the position, not from the value.
    for (Op op : {Op::Left, Op::Right, Op::Minus, Op::Equals, Op::Zero, Op::Maximum}) EXPECT_FALSE(run(op));
    EXPECT_EQ(file_now(), original_);
    // A field that does lie inside the file can still be edited.
    editor.fieldTable = fieldCatalogue.categories[3].entries;  // "Voodoo Addiction" at -901
    // 1000 - 901 = 99: whether an edit is possible depends on each field's own position, not on
    // the character as a whole.
    EXPECT_EQ(value_position(), 99);
    EXPECT_TRUE(set_to_zero());
    EXPECT_EQ(bytes_at(file_now(), 99), 0u);
}

TEST_F(EditRulesTest, AcceptedEditIsInTheFileAtOnceAndSurvivesARescan) {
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
    // Edits are refused in the other modes, so the field list must be entered before the
    // increment.
    enter_screen(FieldList, editor.fieldListCursor, fieldCatalogue.categories[1].entryCount);
    ASSERT_TRUE(increment_by_one());
    // Visible to another reader before the save is closed.
    EXPECT_EQ(bytes_at(test::read_bytes(folder_.file("edit.sav")), g.anchors[0] - 1493), 46u);
    // Closing first makes the rescan open the file anew, so the 46 read below comes from the file.
    close_open_save();
    EXPECT_FALSE(is_open(openSave));
    ASSERT_EQ(scan_characters(0), 1);
    EXPECT_EQ(read_value(openSave, value_position()), 46);
    Bytes expected = g.bytes;
    // One byte is enough: 45 to 46 carries nothing into the three higher bytes.
    expected[g.anchors[0] - 1493] = 46;
    EXPECT_EQ(test::read_bytes(folder_.file("edit.sav")), expected);
}

}  // namespace
}  // namespace qvn
