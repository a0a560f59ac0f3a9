// Bad configuration files, with the real editor in a pseudo-terminal: each
// ends in the save list or in the directory-error screen, with exit status
// 0, the terminal as it was, no byte of the configuration file or of any
// save changed, and no byte of the file reaching the terminal as a control.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/editor_session.h"
#include "support/process_info.h"
#include "support/save_snapshot.h"

namespace qvn::test {
namespace {

constexpr char kDirectoryError[] = "There was an error reading from the directory:";
constexpr char kFarewell[] = "Thanks for using my Qorvane Saved Game Editor";

// The message's first line at column 1, and the rest of it below: the last
// line "except delete the trailing ..." follows the path, however long.
::testing::AssertionResult directory_error_shown(const PtyTerminal& term) {
    int x = 0, y = 0;
    if (!term.find_text(kDirectoryError, x, y) || x != 1) {
        return ::testing::AssertionFailure() << "no directory-error screen\n" << term.dump();
    }
    int ex = 0, ey = 0;
    if (!term.find_text("except delete the trailing \"\\QorvaneLauncher.exe\".", ex, ey) || ey <= y) {
        return ::testing::AssertionFailure() << "the directory-error screen is not complete\n" << term.dump();
    }
    return ::testing::AssertionSuccess();
}

// The path of the screen: the rows between the first line's blank line and
// the blank line before "Ensure ...", joined (a long path wraps).
std::string shown_path(const PtyTerminal& term) {
    int x = 0, first = 0, ensure = 0;
    if (!term.find_text(kDirectoryError, x, first)) return "";
    if (!term.find_text("Ensure the directory specified", x, ensure)) return "";
    std::string path;
    for (int y = first + 2; y < ensure - 1; ++y) path += term.text(1, y, term.columns());
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return path;
}

// Starts the editor, which must end by itself with the directory-error screen.
void expect_directory_error(const TempInstall& install, const std::string& expectedPath) {
    FolderSnapshot before = snapshot_folder(install.root());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.term().start(install.root()));
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_TRUE(directory_error_shown(editor.term()));
    EXPECT_EQ(shown_path(editor.term()), expectedPath) << editor.term().dump();
    EXPECT_TRUE(same_files(before, snapshot_folder(install.root())));
}

// The editor shows its save list; Escape says farewell.
void expect_save_list(const TempInstall& install, const std::string& firstSave) {
    FolderSnapshot before = snapshot_folder(install.root());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    EXPECT_EQ(editor.entry(1), firstSave) << editor.term().dump();
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from(kFarewell, 1).empty()) << editor.term().dump();
    EXPECT_TRUE(same_files(before, snapshot_folder(install.root())));
}

TEST(BadConfigTest, MissingFileGivesTheDirectoryErrorForTheEmptyPath) {
    TempInstall install;
    ASSERT_EQ(::unlink(install.folder().file("qvn_edit.cfg").c_str()), 0);
    install.add_save("one.sav", squad({named("Kess")}));
    expect_directory_error(install, "\\core\\user\\save\\");
    EXPECT_FALSE(install.folder().exists("qvn_edit.cfg"));  // nothing is written
}

TEST(BadConfigTest, EmptyFileGivesTheDirectoryErrorForTheEmptyPath) {
    TempInstall install;
    install.write_config("");
    expect_directory_error(install, "\\core\\user\\save\\");
}

// A folder or a named pipe where the file should be: read as nothing, and
// the pipe, which no program writes, must not hang the start.
TEST(BadConfigTest, FolderOrPipeInsteadOfTheFileGivesTheDirectoryError) {
    {
        TempInstall install;
        ASSERT_EQ(::unlink(install.folder().file("qvn_edit.cfg").c_str()), 0);
        ASSERT_EQ(::mkdir(install.folder().file("qvn_edit.cfg").c_str(), 0755), 0);
        expect_directory_error(install, "\\core\\user\\save\\");
    }
    {
        TempInstall install;
        ASSERT_EQ(::unlink(install.folder().file("qvn_edit.cfg").c_str()), 0);
        ASSERT_EQ(::mkfifo(install.folder().file("qvn_edit.cfg").c_str(), 0644), 0);
        expect_directory_error(install, "\\core\\user\\save\\");
    }
}

// 100 KiB of line ends after the path: every CR and LF is dropped, so the
// path stands and the saves are listed.
TEST(BadConfigTest, HundredKibibytesOfLineEndsAfterThePathStillList) {
    TempInstall install;
    std::string lineEnds;
    while (lineEnds.size() < 100 * 1024) lineEnds += "\r\n";
    install.write_config(install.game() + lineEnds);
    install.add_save("one.sav", squad({named("Kess")}));
    expect_save_list(install, "one.sav");
}

// 100 KiB of one path: the path is cut where its buffer ends (255 bytes),
// and the screen shows what was tried, with the rest of the message.
TEST(BadConfigTest, HundredKibibytesOfTextGiveTheDirectoryErrorWithThePathCut) {
    TempInstall install;
    std::string text;
    for (int i = 0; text.size() < 100 * 1024; ++i) text += static_cast<char>('a' + i % 26);
    install.write_config(text);
    expect_directory_error(install, text.substr(0, 255) + "\\core\\user\\save\\");
}

// The path, then a gigabyte of zero bytes (sparse): the path stands, the
// saves are listed, and the editor read no more than the first MiB of the
// file, not the whole gigabyte that only zeros follow in.
TEST(BadConfigTest, GigabyteOfZerosAfterThePathIsNotReadToItsEnd) {
    TempInstall install;
    install.write_config(install.game());
    std::string config = install.folder().file("qvn_edit.cfg");
    ASSERT_EQ(::truncate(config.c_str(), 1LL << 30), 0);
    install.add_save("one.sav", squad({named("Kess")}));
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    EXPECT_EQ(editor.entry(1), "one.sav") << editor.term().dump();
    long long read = process_bytes_read(editor.term().pid());
    ASSERT_GE(read, 0);
    EXPECT_LT(read, 64LL << 20) << "the editor read " << read << " bytes";
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from(kFarewell, 1).empty()) << editor.term().dump();
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1LL << 30);
}

// A UTF-8 byte-order mark before the path, as some editors save text: it
// is no part of the path, so the saves are listed; and a folder that does
// not exist is shown without it.
TEST(BadConfigTest, ByteOrderMarkAtTheStartIsDropped) {
    const std::string mark = "\xEF\xBB\xBF";
    {
        TempInstall install;
        install.write_config(mark + install.game() + "\r\n");
        install.add_save("one.sav", squad({named("Kess")}));
        expect_save_list(install, "one.sav");
    }
    {
        TempInstall install;
        install.write_config(mark + install.root() + "\\missing\r\n");
        expect_directory_error(install, install.root() + "\\missing\\core\\user\\save\\");
    }
}

// Control bytes and escape sequences in the configuration are shown as
// their code page 437 glyphs: none reaches the terminal as a control.
TEST(BadConfigTest, ControlBytesAndEscapeSequencesAreShownNotObeyed) {
    TempInstall install;
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x1b[31m\x01\x08\x7f" "folder";
    install.write_config(hostile);
    FolderSnapshot before = snapshot_folder(install.root());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.term().start(install.root()));
    ASSERT_TRUE(editor.ended_cleanly());
    ASSERT_TRUE(directory_error_shown(editor.term()));
    EXPECT_EQ(shown_path(editor.term()), hostile + "\\core\\user\\save\\") << editor.term().dump();
    const std::string& output = editor.term().output();
    EXPECT_EQ(output.find("\x1b]0;owned"), std::string::npos);
    EXPECT_EQ(output.find("\x1b[2J\x1b[31m"), std::string::npos);
    EXPECT_EQ(output.find('\x07'), std::string::npos);
    EXPECT_EQ(output.find('\x7f'), std::string::npos);
    EXPECT_TRUE(same_files(before, snapshot_folder(install.root())));
}

// A game folder whose name holds "%", quotes and a backslash-free format
// text: the saves are listed and a save opens and takes an edit; the same
// text in a folder that does not exist is shown verbatim.
TEST(BadConfigTest, PercentSignsAndQuotesInThePathAreTakenLiterally) {
    const std::string odd = "/Q \"100%\" 'of' %s%n%x";
    {
        TempInstall install;
        savegen::Bytes save = savegen::generate(squad({named("Kess", {{-1669, 7}})})).bytes;
        install.folder().write(odd.substr(1) + "/core/user/save/quoted.sav", std::string(save.begin(), save.end()));
        install.write_config(install.root() + odd);
        EditorSession editor(install, InputForm::Legacy);
        ASSERT_TRUE(editor.start());
        ASSERT_EQ(editor.entry(1), "quoted.sav") << editor.term().dump();
        editor.tap(Key::Enter);
        ASSERT_TRUE(editor.wait_for_entry(1, "Kess")) << editor.term().dump();
        editor.tap(Key::Enter);
        editor.tap(Key::Enter);
        ASSERT_EQ(editor.field_value(1), "7") << editor.term().dump();
        editor.tap(Key::Right);
        EXPECT_EQ(editor.field_value(1), "8");
        editor.tap(Key::Escape, 4);
        ASSERT_TRUE(editor.ended_cleanly());
    }
    {
        TempInstall install;
        install.write_config(install.root() + odd + "\\missing");
        expect_directory_error(install, install.root() + odd + "\\missing\\core\\user\\save\\");
    }
}

}  // namespace
}  // namespace qvn::test
