// Bad configuration files, with the real editor in a pseudo-terminal: each
// ends in the save list or in the directory-error screen, with exit status
// 0, the terminal as it was, no byte of the configuration file or of any
// save changed, and no byte of the file reaching the terminal as a control.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/posix/editor_session.h"
#include "support/posix/process_info.h"
#include "support/posix/save_snapshot.h"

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
    const std::string hostile =
        "\x1b]0;owned\x07\x1b[2J\x1b[31m\x01\x08\x7f"
        "folder";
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

// ---- What the directory-error screen cannot say --------------------------

// The lines the editor printed below the directory-error screen's own
// texts, blank lines left out: taken from what it wrote (escape sequences
// dropped), not from the rows they show in, so that a long path wrapped at
// any column (a longer TMPDIR) gives the same lines.
std::vector<std::string> lines_after_screen(const PtyTerminal& term) {
    const std::string marker = "except delete the trailing \"\\QorvaneLauncher.exe\".";
    const std::string& out = term.output();
    std::vector<std::string> lines;
    size_t at = out.find(marker);
    if (at == std::string::npos) return lines;
    std::string line;
    for (size_t i = at + marker.size(); i < out.size(); ++i) {
        char c = out[i];
        if (c == '\x1b') {
            // A sequence: CSI up to its final byte, a character set's
            // choice (ESC ( B), or ESC and one byte.
            if (i + 1 < out.size() && out[i + 1] == '[') {
                i += 2;
                while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7e)) ++i;
            } else {
                i += i + 1 < out.size() && (out[i + 1] == '(' || out[i + 1] == ')') ? 2 : 1;
            }
            continue;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The editor started in `install`'s folder (or with `options`) ends with
// the directory-error screen, followed by exactly `lines`.
void expect_directory_error_in(const std::string& folder, const std::vector<std::string>& lines,
                               TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy)) {
    FolderSnapshot before = snapshot_folder(folder);
    PtyTerminal term(std::move(options));
    ASSERT_TRUE(term.start(folder));
    std::optional<int> status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.dump();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(term.left_clean());
    EXPECT_TRUE(directory_error_shown(term));
    EXPECT_EQ(lines_after_screen(term), lines) << term.dump();
    EXPECT_TRUE(same_files(before, snapshot_folder(folder)));
}

void expect_directory_error_then(const TempInstall& install, const std::vector<std::string>& lines,
                                 TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy)) {
    expect_directory_error_in(install.root(), lines, std::move(options));
}

// Without a configuration the save folder is the suffix alone, which the
// line under the screen names as this system tried it.
const char kNoFolderTried[] = "The folder tried was /core/user/save/: No such file or directory.";

// A folder that is not there: the line under the screen names the folder
// as this system tried it, with the system's reason; a `~` at the start,
// which is not expanded, gets a line of its own.
TEST(BadConfigCauseTest, WrongFolderNamesTheFolderTriedAndWhyAndATildeIsSaidNotToBeExpanded) {
    {
        TempInstall install;
        install.write_config(install.root() + "/nowhere");
        expect_directory_error_then(install, {"The folder tried was " + install.root() +
                                              "/nowhere/core/user/save/: No such file or directory."});
    }
    {
        TempInstall install;
        install.write_config("~/games/Qorvane");
        expect_directory_error_then(
            install, {"The folder tried was ~/games/Qorvane/core/user/save/: No such file or directory.",
                      "A ~ in qvn_edit.cfg is not expanded: write the folder's path in full (/home/...)."});
    }
    {
        // A file where the save folder should be.
        TempInstall install;
        install.write_config(install.root() + "/other");
        install.folder().make_folders("other/core/user");
        install.folder().write("other/core/user/save", "");
        expect_directory_error_then(
            install, {"The folder tried was " + install.root() + "/other/core/user/save/: Not a directory."});
    }
}

// Started in a folder without qvn_edit.cfg (as anyone does who types
// qvn_edit in their home folder): the directory-error screen, then one line
// that names the missing file and the folder it was looked for in.
TEST(BadConfigCauseTest, StartedInAnEmptyFolderTheMissingFileIsNamedWithTheFolder) {
    test::TempFolder empty;
    expect_directory_error_in(empty.path(), {kNoFolderTried, "qvn_edit.cfg was not found in " + empty.path() +
                                                                 ", the folder the editor was started in."});
}

// A configuration file that exists but cannot be opened: its own line with
// the system's reason, not only the advice to mend it.
TEST(BadConfigCauseTest, FolderInItsPlaceGivesTheReason) {
    TempInstall install;
    ASSERT_EQ(::unlink(install.folder().file("qvn_edit.cfg").c_str()), 0);
    install.folder().make_folders("qvn_edit.cfg");
    expect_directory_error_then(
        install, {kNoFolderTried, "qvn_edit.cfg in " + install.root() + " could not be read: Is a directory."});
}

// Unreadable for the user: as root every file is readable, so there the
// editor runs as "nobody".
TEST(BadConfigCauseTest, FileTheUserMayNotReadGivesTheReason) {
    TempInstall install;
    ASSERT_EQ(::chmod(install.folder().file("qvn_edit.cfg").c_str(), 0), 0);
    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(install.root().c_str(), 0755), 0);
        options.program = "/usr/bin/setpriv";
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QVN_EDIT_BINARY};
    }
    expect_directory_error_then(
        install, {kNoFolderTried, "qvn_edit.cfg in " + install.root() + " could not be read: Permission denied."},
        options);
}

// No descriptor left for the configuration file (`ulimit -n` at exactly
// the descriptors the editor holds once started): the save folder cannot
// be listed either, and the line gives the reason.
// The editor started by a shell that closes what the test runner left open
// (so counting starts at 3), with `limit` put first ("" for none).
TerminalOptions with_descriptors_closed(const std::string& limit) {
    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    options.program = "/bin/sh";
    options.arguments = {"-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && " + limit + "exec \"$0\"", QVN_EDIT_BINARY};
    return options;
}

TEST(BadConfigCauseTest, NoDescriptorLeftGivesTheReason) {
    TempInstall install;
    int held = 0;
    {
        EditorSession editor(install, with_descriptors_closed(""));
        ASSERT_TRUE(editor.start());
        // Descriptors are taken lowest first: the editor's own are 0 up to
        // the first free one (one the test runner left open above stays).
        while (!descriptor_target(editor.term().pid(), held).empty()) ++held;
        editor.tap(Key::Escape);
        ASSERT_TRUE(editor.ended_cleanly());
    }
    ASSERT_GT(held, 3);
    expect_directory_error_then(install,
                                {"The folder tried was /core/user/save/: Too many open files.",
                                 "qvn_edit.cfg in " + install.root() + " could not be read: Too many open files."},
                                with_descriptors_closed("ulimit -n " + std::to_string(held) + " && "));
}

// A Windows path in the configuration: the drive is looked up in the Wine
// prefix, and the line names the prefix and the Linux path tried, whether
// the prefix has the drive or not.
TEST(BadConfigCauseTest, WindowsPathNamesTheWinePrefixAndThePathTried) {
    for (bool drive : {true, false}) {  // the prefix has drive C:
        TempInstall install;
        install.write_config("C:\\Games\\Qorvane");
        std::string prefix = install.root() + "/prefix";
        install.folder().make_folders(drive ? "prefix/drive_c" : "prefix/dosdevices");
        if (drive) {
            install.folder().make_folders("prefix/dosdevices");
            ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
        }
        TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
        options.extraEnvironment = {"WINEPREFIX=" + prefix};
        std::string tried =
            drive ? prefix + "/dosdevices/c:/Games/Qorvane/core/user/save/" : "C:/Games/Qorvane/core/user/save/";
        std::string line = drive ? "C: was looked up in the Wine prefix " + prefix + ", as " + tried
                                 : "The Wine prefix " + prefix + " has no drive C:, so the folder tried was " + tried;
        expect_directory_error_then(install, {"The folder tried was " + tried + ": No such file or directory.", line},
                                    options);
    }
}

}  // namespace
}  // namespace qvn::test
