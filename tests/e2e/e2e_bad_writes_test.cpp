// Writes that cannot or must not go through, with the editor in a
// pseudo-terminal: a full disk under a value that crosses a page boundary
// (the editor then runs with that fault of the file system under its
// writes), and the save replaced or removed by another program while it is
// open. Nothing of a refused edit stays in any file, the screen shows what
// the file holds, and the run still ends with status 0 and the terminal as
// it was. Also a value at the very first byte of a save, shown and edited.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"
#include "support/posix/save_snapshot.h"

namespace qvn::test {
namespace {

constexpr char kSaveName[] = "slot.sav";
constexpr int kStrength = -1669;    // "ST", the first statistic
constexpr int kPerception = -1665;  // "PE", the next

// Kess's "ST" holds 65535 (ff ff 00 00) and "PE" 5, in "slot.sav"; the
// save folder as it stands before the editor runs.
struct StrengthAt65535 {
    TempInstall install;
    savegen::Generated save =
        install.add_save(kSaveName, squad({named("Kess", {{kStrength, 65535}, {kPerception, 5}})}));
    int64_t strength = save.anchors[0] + kStrength;
    FolderSnapshot expected = snapshot_folder(install.save_folder());
};

// ---- A full disk ------------------------------------------------------------

// "ST" holds 65535 (ff ff 00 00) and its last two bytes lie in a hole of
// the file on a full disk: a write gets the first two bytes in and then
// ENOSPC. Every edit of it is refused, the file keeps ff ff 00 00 and the
// screen 65535; "PE", outside the hole, edits as usual.
TEST(BadWritesFullDiskTest, ValueAcrossAHoleOnAFullDiskIsWrittenWholeOrNotAtAll) {
    StrengthAt65535 at65535;
    TempInstall& install = at65535.install;
    const savegen::Generated& save = at65535.save;
    int64_t strength = at65535.strength;
    FolderSnapshot& expected = at65535.expected;

    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    options.program = QVN_EDIT_IO_FAULTS_BINARY;
    options.extraEnvironment = {"QVN_TEST_WRITE_HOLE=" + std::to_string(strength + 2) + ":" +
                                std::to_string(strength + 4)};
    EditorSession editor(install, options);
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    editor.open_field_list(0, 0, 0);
    ASSERT_EQ(editor.field_value(1), "65535") << editor.term().dump();

    for (Key key : {Key::LeftBracket, Key::Right, Key::Left, Key::RightBracket, Key::Minus, Key::Equals}) {
        editor.tap(key);
        EXPECT_EQ(editor.field_value(1), "65535") << editor.term().dump();
        EXPECT_EQ(bottom_border_note(editor.term()), "Not written: the disk is full") << editor.term().dump();
        EXPECT_EQ(value_at(install.save_bytes(kSaveName), strength), 65535u);
        EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
    }
    editor.tap(Key::Down);
    EXPECT_EQ(bottom_border_note(editor.term()), "") << "the line outlived the next key";
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(2), "6") << editor.term().dump();
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(expected, kSaveName, save.anchors[0] + kPerception, 6);
    EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
}

// ---- A write that fails part way, and its put-back too ----------------------

// The file system takes two bytes of a write and then fails every write
// (EIO), the put-back of those two bytes too: the value is left half
// written. The list shows what the file now holds, and the bottom border
// says that only part was written, until the next key.
TEST(BadWritesDamagedTest, HalfWrittenValueIsShownAsTheFileHoldsItAndSaidSo) {
    StrengthAt65535 at65535;
    TempInstall& install = at65535.install;
    int64_t strength = at65535.strength;

    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    options.program = QVN_EDIT_IO_FAULTS_BINARY;
    options.extraEnvironment = {"QVN_TEST_WRITE_FAIL_AFTER=2"};
    EditorSession editor(install, options);
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    editor.open_field_list(0, 0, 0);
    ASSERT_EQ(editor.field_value(1), "65535") << editor.term().dump();

    editor.tap(Key::Right);  // 65536 is 00 00 01 00: its first two bytes go in
    EXPECT_EQ(value_at(install.save_bytes(kSaveName), strength), 0u);
    EXPECT_EQ(editor.field_value(1), "0") << editor.term().dump();
    EXPECT_EQ(bottom_border_note(editor.term()), "Only part written: Input/output error") << editor.term().dump();
    editor.tap(Key::Down);
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Right);  // nothing goes in any more: said, and the file is as it was
    EXPECT_EQ(bottom_border_note(editor.term()), "Not written: Input/output error") << editor.term().dump();
    EXPECT_EQ(editor.field_value(2), "5");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(at65535.expected, kSaveName, strength, 0);
    EXPECT_TRUE(same_files(at65535.expected, snapshot_folder(install.save_folder())));
}

// ---- The file-size limit ----------------------------------------------------

// Sets the file-size limit (`ulimit -S -f`) of process `pid`, in bytes;
// RLIM_INFINITY lifts it up to the hard limit, which stays as it is.
bool limit_file_size(pid_t pid, rlim_t bytes) {
    struct rlimit limit {};
    if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
    limit.rlim_cur = bytes == RLIM_INFINITY || bytes > limit.rlim_max ? limit.rlim_max : bytes;
    return prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// The editor runs under a file-size limit that ends two bytes into "ST"
// (65535, ff ff 00 00): a write of it gets two bytes in and then fails
// with EFBIG, which would be SIGXFSZ's end of the process between the two
// parts. The signal is ignored: each edit is refused and put back whole,
// the screen keeps 65535, and the run goes on; with the limit lifted the
// next edit goes through, and the run ends cleanly. The note that says so
// is seen at 80 x 25 in the bottom border and at 80 x 24, where the
// border's row is not shown, in row 24.
class BadWritesFileSizeLimitTest : public ::testing::TestWithParam<int> {};

TEST_P(BadWritesFileSizeLimitTest, ValueStraddlingTheLimitIsRefusedWholeAndTheRunGoesOn) {
    StrengthAt65535 at65535;
    TempInstall& install = at65535.install;
    int64_t strength = at65535.strength;
    FolderSnapshot& expected = at65535.expected;

    EditorSession editor(install, InputForm::Legacy, GetParam());
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    editor.open_field_list(0, 0, 0);
    ASSERT_EQ(editor.field_value(1), "65535") << editor.term().dump();
    ASSERT_TRUE(limit_file_size(editor.term().pid(), static_cast<rlim_t>(strength + 2)));

    for (Key key : {Key::Right, Key::LeftBracket, Key::Equals}) {
        editor.tap(key);
        EXPECT_FALSE(editor.term().exited()) << "ended by " << editor.term().exit_signal();
        EXPECT_EQ(editor.field_value(1), "65535") << editor.term().dump();
        EXPECT_EQ(bottom_border_note(editor.term()), "Not written: the file-size limit (ulimit -f) is reached")
            << editor.term().dump();
        EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
    }
    ASSERT_TRUE(limit_file_size(editor.term().pid(), RLIM_INFINITY));
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), "65536") << editor.term().dump();
    EXPECT_EQ(bottom_border_note(editor.term()), "");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(expected, kSaveName, strength, 65536);
    EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BadWritesFileSizeLimitTest, ::testing::Values(25, 24),
                         [](const ::testing::TestParamInfo<int>& info) { return "Rows" + std::to_string(info.param); });

// ---- The save replaced while open -------------------------------------------

constexpr char kCannotEdit[] = "Cannot edit slot.sav";
constexpr char kReplaced[] = "Another program has replaced or removed this save since it was opened.";
constexpr char kReopen[] = "Nothing was written. Open it again from the save list (Escape goes back).";

::testing::AssertionResult replaced_shown(const EditorSession& editor) {
    const PtyTerminal& term = editor.term();
    auto at = [&](int y, const std::string& text) { return term.text(3, y, static_cast<int>(text.size())) == text; };
    if (!at(2, kCannotEdit) || !at(3, kReplaced) || !at(5, kReopen) || term.glyph(1, 2) != 0xBA) {
        return ::testing::AssertionFailure() << "no replaced-save message in the frame\n" << term.dump();
    }
    return ::testing::AssertionSuccess();
}

enum class Replacement { RenamedOver, Removed };

void PrintTo(Replacement r, std::ostream* os) { *os << (r == Replacement::RenamedOver ? "RenamedOver" : "Removed"); }

class BadWritesReplacedSaveTest : public ::testing::TestWithParam<Replacement> {};

// The game saves the same slot anew, as careful programs do: a new file
// written beside the old one and renamed over it; or the save is deleted.
// The old file stays reachable through a second link, so that both can be
// compared byte for byte. Each edit key is refused with a message inside
// the frame; the next key brings the list back; reopened from the save
// list, the new file edits as usual.
TEST_P(BadWritesReplacedSaveTest, EditsAreRefusedWithAMessageAndNothingIsWrittenToEitherFile) {
    TempInstall install;
    install.add_save(kSaveName, squad({named("Kess", {{kStrength, 5}})}));
    savegen::Generated newer = savegen::generate(squad({named("Newer", {{kStrength, 9}})}));
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    editor.open_field_list(0, 0, 0);
    ASSERT_EQ(editor.field_value(1), "5") << editor.term().dump();

    std::string path = install.save_path(kSaveName);
    ASSERT_EQ(::link(path.c_str(), install.folder().file("old-slot").c_str()), 0);
    if (GetParam() == Replacement::RenamedOver) {
        install.add_save_bytes("slot.sav.tmp", text_of(newer.bytes));
        ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
    } else {
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    FolderSnapshot expected = snapshot_folder(install.root());

    for (Key key : {Key::Right, Key::Left, Key::Equals, Key::Minus, Key::LeftBracket, Key::RightBracket}) {
        editor.tap(key);
        EXPECT_TRUE(replaced_shown(editor)) << "after key " << static_cast<int>(key);
        EXPECT_TRUE(same_files(expected, snapshot_folder(install.root())));
    }
    editor.tap(Key::Down);  // uncovers the list, then moves
    EXPECT_EQ(editor.field_name(1), "ST") << editor.term().dump();
    EXPECT_EQ(editor.highlighted_row(), 2);
    editor.tap(Key::Escape, 3);
    ASSERT_TRUE(editor.wait_for_entry(1, kSaveName)) << editor.term().dump();

    if (GetParam() == Replacement::RenamedOver) {
        editor.tap(Key::Enter);
        ASSERT_TRUE(editor.wait_for_entry(1, "Newer")) << editor.term().dump();
        editor.tap(Key::Enter);
        editor.tap(Key::Enter);
        ASSERT_EQ(editor.field_value(1), "9") << editor.term().dump();
        editor.tap(Key::Right);
        EXPECT_EQ(editor.field_value(1), "10") << editor.term().dump();
        put_value(expected, "game/core/user/save/slot.sav", newer.anchors[0] + kStrength, 10);
        editor.tap(Key::Escape, 3);
    }
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(same_files(expected, snapshot_folder(install.root())));
}

INSTANTIATE_TEST_SUITE_P(Ways, BadWritesReplacedSaveTest,
                         ::testing::Values(Replacement::RenamedOver, Replacement::Removed), test::ParamName());

// ---- A value at the first byte of the file --------------------------------

// The anchor at 1669, the largest distance of the catalogue, puts "ST" at
// byte 0 of the save: it shows what bytes 0 to 3 hold and edits them, and
// "PE" beside it reads bytes 4 to 7.
TEST(BadWritesFirstByteTest, ValueAtPositionZeroIsShownAndEdited) {
    std::string bytes(1800, '.');
    bytes.replace(0, 8, std::string("\x07\x00\x00\x00\x2a\x00\x00\x00", 8));
    bytes.replace(8, 17, "CORE_rec_hm01....");
    bytes.replace(1669 - 877, 9, "Modifiers");
    bytes.replace(1669, 18, "Current Attributes");
    TempInstall install;
    install.add_save_bytes(kSaveName, bytes);
    FolderSnapshot expected = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.entry(1), "Robin") << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.field_value(1), "7") << editor.term().dump();
    EXPECT_EQ(editor.field_value(2), "42");
    struct Step {
        Key key;
        uint32_t shown;
    };
    for (Step s : {Step{Key::Right, 8}, Step{Key::LeftBracket, 0}, Step{Key::Left, 0}, Step{Key::Equals, 100},
                   Step{Key::RightBracket, 2147483647}, Step{Key::Minus, 2147483547}}) {
        editor.tap(s.key);
        EXPECT_EQ(editor.field_value(1), std::to_string(s.shown)) << editor.term().dump();
        EXPECT_EQ(value_at(install.save_bytes(kSaveName), 0), s.shown);
    }
    EXPECT_EQ(editor.field_value(2), "42");
    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(expected, kSaveName, 0, 2147483547);
    EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
}

}  // namespace
}  // namespace qvn::test
