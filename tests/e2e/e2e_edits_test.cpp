// The real editor's edit keys in a pseudo-terminal, in both input forms:
// each key's effect on the save's bytes (and on no other byte), its
// refusals and clamps, and the repaint that shows the new value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "savegen/little_endian.h"
#include "support/common/test_names.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

class EditsTest : public ::testing::TestWithParam<InputForm> {};

constexpr int32_t kSkillsStart = -1493;

struct EditCase {
    const char* field;
    uint32_t stored;  // the value before, as its 32 bits
    Key key;
    uint32_t expected;  // the value after
};

// Skills, in list order: each row gets its own value and key.
const EditCase kSkillCases[] = {
    {"Small Guns", 45, Key::Right, 46},
    {"Big Guns", 0, Key::Left, 0},  // refused: would be negative
    {"Energy Weapons", 1, Key::Left, 0},
    {"Unarmed", 250, Key::Minus, 150},
    {"Melee Weapons", 100, Key::KeypadMinus, 0},
    {"Throwing", 40, Key::Minus, 0},                  // clamped at 0
    {"First Aid", 0xFFFFFFFBu, Key::KeypadMinus, 0},  // stored -5
    {"Doctor", 5, Key::Equals, 105},
    {"Sneak", 2147483600u, Key::KeypadPlus, 2147483647u},  // clamped at the maximum
    {"Lockpick", 0xFFFFFFCEu, Key::Equals, 50},            // stored -50
    {"Steal", 0xFFFFFF38u, Key::KeypadPlus, 2147483647u},  // stored -200: the sum -100 is negative
    {"Traps", 12345, Key::LeftBracket, 0},
    {"Science", 7, Key::RightBracket, 2147483647u},
    {"Repair", 2147483647u, Key::Right, 2147483647u},   // refused: wraps negative
    {"Pilot", 0xFFFFFFFFu, Key::Right, 0},              // stored -1
    {"Barter", 0x80000000u, Key::Left, 2147483647u},    // stored -2147483648
    {"Gambling", 0x80000001u, Key::Left, 0x80000001u},  // refused
    {"Outdoorsman", 2147483647u, Key::Equals, 2147483647u},
};

void put_value(std::string& bytes, int64_t position, uint32_t value) {
    store_le32(&bytes.at(static_cast<size_t>(position)), value);
}

TEST_P(EditsTest, EachEditKeyChangesExactlyTheValueBytes) {
    TempInstall install;
    std::vector<savegen::FieldValue> values;
    for (int i = 0; i < 18; ++i) values.push_back({kSkillsStart + 4 * i, kSkillCases[i].stored});
    values.push_back({-1669, 5});  // ST
    values.push_back({-889, 3});   // Withdrawl
    savegen::Generated save = install.add_save("one.sav", squad({named("Kess", values)}));
    const int64_t anchor = save.anchors[0];
    std::string expected = install.save_bytes("one.sav");

    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 1);  // Skills
    for (int row = 1; row <= 18; ++row) {
        const EditCase& c = kSkillCases[row - 1];
        ASSERT_EQ(editor.field_name(row), c.field);
        ASSERT_EQ(editor.field_value(row), std::to_string(c.stored)) << c.field;
        editor.tap(c.key);
        put_value(expected, anchor + kSkillsStart + 4 * (row - 1), c.expected);
        EXPECT_EQ(install.save_bytes("one.sav"), expected) << c.field;
        EXPECT_EQ(editor.field_value(row), std::to_string(c.expected)) << c.field;
        EXPECT_EQ(editor.value_bar_width(row), static_cast<int>(std::to_string(c.expected).size())) << c.field;
        EXPECT_EQ(editor.highlighted_row(), row) << c.field;
        EXPECT_EQ(bottom_border_note(editor.term()), "") << c.field << ": a refusal by the value rules is silent";
        if (row < 18) editor.tap(Key::Down);
    }

    // Left on 0 is refused again, and Right then Left come back to 0.
    editor.tap(Key::Home);
    editor.tap(Key::Down);  // Big Guns, 0
    editor.tap(Key::Left);
    EXPECT_EQ(install.save_bytes("one.sav"), expected);
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(2), "1");
    editor.tap(Key::Left);
    EXPECT_EQ(editor.field_value(2), "0");
    EXPECT_EQ(install.save_bytes("one.sav"), expected);

    // The first and the last field of the catalogue: "ST" at anchor - 1669
    // and "Withdrawl" at anchor - 889; "]" writes FF FF FF 7F.
    editor.tap(Key::Escape);
    editor.tap(Key::Home);
    editor.tap(Key::Enter);  // Statistics
    ASSERT_EQ(editor.field_name(1), "ST");
    editor.tap(Key::Right);
    put_value(expected, anchor - 1669, 6);
    EXPECT_EQ(install.save_bytes("one.sav"), expected);
    EXPECT_EQ(editor.field_value(1), "6");
    editor.tap(Key::Escape);
    editor.tap(Key::Down, 3);
    editor.tap(Key::Enter);  // Addictions
    editor.tap(Key::End);
    ASSERT_EQ(editor.field_name(4), "Withdrawl");
    editor.tap(Key::RightBracket);
    EXPECT_EQ(install.save_bytes("one.sav").substr(static_cast<size_t>(anchor - 889), 4), "\xFF\xFF\xFF\x7F");
    put_value(expected, anchor - 889, 2147483647u);
    EXPECT_EQ(install.save_bytes("one.sav"), expected);
    EXPECT_EQ(editor.field_value(4), "2147483647");

    editor.tap(Key::Escape, 4);
    EXPECT_TRUE(editor.ended_cleanly());
    EXPECT_EQ(install.save_bytes("one.sav"), expected);
}

// A value that goes from 100 to 99 shows "99": the third digit is hidden.
TEST_P(EditsTest, AShorterValueHidesTheOldDigits) {
    TempInstall install;
    install.add_save("one.sav", squad({named("Kess", {{kSkillsStart, 100}})}));
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 1);
    ASSERT_EQ(editor.field_value(1), "100");
    editor.tap(Key::Left);
    EXPECT_EQ(editor.field_value(1), "99");
    EXPECT_TRUE(editor.term().blank(42, 2));
    EXPECT_EQ(editor.value_bar_width(1), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, EditsTest, ::testing::Values(InputForm::Legacy, InputForm::Kitty), test::ParamName());

}  // namespace
}  // namespace qvn::test
