// Bad save contents, with the real editor in a pseudo-terminal: saves cut
// at every point of a record, a custom name of 300 bytes, 150 characters in
// one save, an anchor too near the start of the file for every field, and a
// save cut short by another program while it is open. Each shows what the
// file holds, refuses every edit that would reach outside the file, ends
// with status 0 and the terminal as it was, and changes no byte of the save
// but those of the accepted edits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"
#include "support/posix/save_snapshot.h"

namespace qvn::test {
namespace {

constexpr char kSaveName[] = "cut.sav";
constexpr char kNoCharacters[] = "Sorry, no valid characters found.";
constexpr char kAllBitsSet[] = "4294967295";

// One save in a fresh installation with the editor on it, and the save
// folder as it must end up (the test adds its accepted edits).
struct OneSave {
    TempInstall install;
    FolderSnapshot expected;
    EditorSession editor;

    explicit OneSave(const std::string& bytes) : editor(install, InputForm::Legacy) {
        install.add_save_bytes(kSaveName, bytes);
        expected = snapshot_folder(install.save_folder());
    }
    ::testing::AssertionResult only_accepted_edits() const {
        return same_files(expected, snapshot_folder(install.save_folder()));
    }
};

// Enter, Enter, Enter from the save list: the first category of the first
// character of the first save.
void open_field_list(EditorSession& editor, int category = 1) {
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    for (int i = 1; i < category; ++i) editor.tap(Key::Down);
    editor.tap(Key::Enter);
}

// ---- Cut at every point of a record --------------------------------------

// A save of two characters, "Kess" and "Cutname", each with its own anchor.
savegen::Generated two_characters() {
    return savegen::generate(squad({named("Kess", {{-1669, 3}}), named("Cutname", {{-1669, 4}})}));
}

// The cuts: every length of the second record up to the byte after its
// TAB (inside "CORE_rec_", the kind, the number, "customName", the skipped
// bytes, the custom name, before and after the TAB), then points in its
// value block and inside and just after its "Current Attributes" marker.
std::vector<Named<int64_t>> cut_points() {
    savegen::Generated g = two_characters();
    int64_t record = g.recordPositions[1];
    int64_t anchor = g.anchors[1];
    std::vector<Named<int64_t>> cuts;
    auto cut = [&](int64_t at) { cuts.push_back({"at" + std::to_string(at), at}); };
    for (int64_t kept = 0; kept <= 39 + 7 + 1; ++kept) cut(record + kept);
    for (int64_t from :
         {anchor - 1600, anchor - 877, anchor - 873, anchor - 1, anchor, anchor + 1, anchor + 17, anchor + 18}) {
        cut(from);
    }
    return cuts;
}

class BadSavesCutTest : public ::testing::TestWithParam<Named<int64_t>> {};

// The first character is always there; the second only once its whole
// "Current Attributes" marker is in the file. Nothing is written.
TEST_P(BadSavesCutTest, ShowsTheCharactersThatAreWholeAndChangesNothing) {
    savegen::Generated g = two_characters();
    int64_t cut = GetParam();
    OneSave save(text_of(g.bytes).substr(0, static_cast<size_t>(cut)));
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    bool secondWhole = cut >= g.anchors[1] + 18;
    ASSERT_EQ(editor.entry(1), secondWhole ? "Cutname" : "Kess") << "cut at " << cut << "\n" << editor.term().dump();
    EXPECT_EQ(editor.entry(2), secondWhole ? "Kess" : "");
    editor.tap(Key::Escape, 2);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(save.only_accepted_edits());
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, BadSavesCutTest, ::testing::ValuesIn(cut_points()), test::ParamName());

// The only record cut before its custom name ends: no character at all.
TEST(BadSavesTest, OnlyRecordCutInsideItsNameGivesTheNoCharactersScreen) {
    savegen::SaveLayout layout = squad({named("Cutname")});
    savegen::Generated g = savegen::generate(layout);
    OneSave save(text_of(g.bytes).substr(0, static_cast<size_t>(g.recordPositions[0] + 39 + 3)));
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from(kNoCharacters, 1).empty()) << editor.term().dump();
    EXPECT_TRUE(save.only_accepted_edits());
}

// ---- Long names and many characters --------------------------------------

// A custom name of 300 bytes shows its first nine; the character edits as
// any other, at its own anchor.
TEST(BadSavesTest, CustomNameOf300BytesShowsNineAndEdits) {
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += static_cast<char>('A' + i % 26);
    savegen::Generated g = savegen::generate(squad({named(longName, {{-1669, 10}})}));
    OneSave save(text_of(g.bytes));
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    EXPECT_EQ(editor.entry(1), "ABCDEFGHI") << editor.term().dump();
    EXPECT_EQ(editor.entry(2), "");
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.field_value(1), "10") << editor.term().dump();
    editor.tap(Key::Equals);
    EXPECT_EQ(editor.field_value(1), "110");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(save.expected, kSaveName, g.anchors[0] - 1669, 110);
    EXPECT_TRUE(save.only_accepted_edits());
}

// 150 characters: the table keeps the first 100 of the file, and the
// character list says, in its bottom border as the save list does, how
// many it left out; the screens below it do not. The list scrolls to the
// 100th, and an edit of it lands at its own anchor.
TEST(BadSavesTest, HundredFiftyCharactersListTheFirstHundredAndCountTheRest) {
    std::vector<savegen::RecordLayout> records;
    for (int i = 1; i <= 150; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "C%03d", i);
        records.push_back(named(name, {{-1669, static_cast<uint32_t>(i)}}));
    }
    savegen::Generated g = savegen::generate(squad(records));
    OneSave save(text_of(g.bytes));
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.entry(1), "C001") << editor.term().dump();
    EXPECT_EQ(bottom_border_note(editor.term()), "50 characters not listed: the list holds 100");
    editor.tap(Key::End);
    EXPECT_EQ(editor.highlighted_row(), 23);
    EXPECT_EQ(editor.entry(23), "C100") << editor.term().dump();
    EXPECT_EQ(editor.entry(22), "C099");
    editor.tap(Key::Down);
    EXPECT_EQ(editor.entry(23), "C100");
    editor.tap(Key::Enter);
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.field_value(1), "100") << editor.term().dump();
    editor.tap(Key::Left);
    EXPECT_EQ(editor.field_value(1), "99");
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Escape, 2);
    EXPECT_EQ(bottom_border_note(editor.term()), "50 characters not listed: the list holds 100");
    editor.tap(Key::Escape);
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(save.expected, kSaveName, g.anchors[99] - 1669, 99);
    EXPECT_TRUE(save.only_accepted_edits());
}

// ---- An anchor too near the start ---------------------------------------

// "Robin" with its anchor at 1000: every field more than 1000 bytes before
// it would lie before the start of the file. Those show 4294967295 and
// refuse all six edits; the addictions (901 to 889 bytes before) are in the
// file and edit normally.
TEST(BadSavesTest, AnchorBelow1669ShowsAllBitsSetAndRefusesEditsBeforeTheFile) {
    std::string bytes(1100, '\0');
    bytes.replace(0, 17, "CORE_rec_hm01....");
    bytes.replace(1000 - 877, 9, "Modifiers");
    bytes.replace(1000, 18, "Current Attributes");
    OneSave save(bytes);
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.entry(1), "Robin") << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);  // Statistics: -1669 to -1645
    for (int row = 1; row <= 7; ++row) EXPECT_EQ(editor.field_value(row), kAllBitsSet) << "row " << row;
    // Every edit says why it cannot, in the bottom border: the value's
    // bytes cannot be read, so no value rule is tried on them (Left on the
    // 4294967295 shown is no silent refusal).
    for (Key key : {Key::Right, Key::Left, Key::Minus, Key::Equals, Key::LeftBracket, Key::RightBracket,
                    Key::KeypadMinus, Key::KeypadPlus}) {
        editor.tap(key);
        EXPECT_EQ(editor.field_value(1), kAllBitsSet);
        EXPECT_EQ(bottom_border_note(editor.term()), "Not written: this value would lie before the start of the save")
            << editor.term().dump();
    }
    EXPECT_TRUE(save.only_accepted_edits());

    editor.tap(Key::Escape);
    editor.tap(Key::Down, 3);
    editor.tap(Key::Enter);  // Addictions: -901 to -889, at 99 to 111
    ASSERT_EQ(editor.field_name(1), "Voodoo Addiction") << editor.term().dump();
    EXPECT_EQ(editor.field_value(1), "0");
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), "1");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(save.expected, kSaveName, 1000 - 901, 1);
    EXPECT_TRUE(save.only_accepted_edits());
}

// ---- Cut short while open -------------------------------------------------

// Another program cuts the save while its skills are shown: the fields past
// the new end show what is left (4294967295 where nothing is), every edit
// of them fails with the reason said, whatever the key, and the file does
// not grow; a skill still inside the file edits as before.
TEST(BadSavesTest, SaveTruncatedWhileOpenRefusesEditsPastTheNewEnd) {
    savegen::Generated g = savegen::generate(squad({named("Kess", {{-1493, 20}, {-1481, 30}})}));
    int64_t anchor = g.anchors[0];
    OneSave save(text_of(g.bytes));
    EditorSession& editor = save.editor;
    ASSERT_TRUE(editor.start());
    open_field_list(editor, 2);  // Skills
    ASSERT_EQ(editor.field_value(1), "20") << editor.term().dump();
    ASSERT_EQ(editor.field_value(4), "30");

    // Small Guns (-1493) to Energy Weapons (-1485) stay whole; Unarmed
    // (-1481) keeps one byte; Lockpick (-1457) and all after are gone.
    int64_t size = anchor - 1480;
    ASSERT_EQ(::truncate(save.install.save_path(kSaveName).c_str(), size), 0);
    save.expected = snapshot_folder(save.install.save_folder());
    editor.tap(Key::Down, 3);  // repaints: every value is read again
    EXPECT_EQ(editor.field_value(10), kAllBitsSet) << editor.term().dump();
    EXPECT_EQ(editor.field_value(1), "20");
    // Unarmed keeps one byte of its four: it shows 30 ff ff ff, but no
    // value rule is tried on bytes that were not read (Right and Left on
    // that negative value would be refused in silence). Every edit says
    // that the save ends before the value, until the next key.
    const Key everyKey[] = {Key::Right,       Key::Left,         Key::Equals,     Key::Minus,
                            Key::LeftBracket, Key::RightBracket, Key::KeypadPlus, Key::KeypadMinus};
    for (Key key : everyKey) {
        editor.tap(key);
        EXPECT_EQ(bottom_border_note(editor.term()), "Not written: the save ends before this value")
            << editor.term().dump();
    }
    editor.tap(Key::Down, 6);  // Lockpick, wholly past the end
    EXPECT_EQ(bottom_border_note(editor.term()), "") << "the line outlived the next key";
    for (Key key : everyKey) {
        editor.tap(key);
        EXPECT_EQ(bottom_border_note(editor.term()), "Not written: the save ends before this value");
    }
    EXPECT_EQ(editor.field_value(10), kAllBitsSet);
    struct stat st {};
    ASSERT_EQ(::stat(save.install.save_path(kSaveName).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_TRUE(save.only_accepted_edits());

    editor.tap(Key::Home);
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), "21");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(save.expected, kSaveName, anchor - 1493, 21);
    EXPECT_TRUE(save.only_accepted_edits());
}

}  // namespace
}  // namespace qvn::test
