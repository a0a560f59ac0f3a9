// The save-folder listing on real temporary folders: the configuration
// file, the ".sav" rule, the limits, the host's path rules (backslashes,
// letter case, the Wine drive), code page 437 names, the short-name rule,
// and that the file opened is the one listed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/list_notes.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/savegen.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;
using test::TempFolder;

// Only the separators change; no drive letter is put in front, so "/tmp/x" becomes "\tmp\x" and
// still names a host path from the root.
std::string to_dos_path(const std::string& hostPath) {
    std::string s = hostPath;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Copies the names out of the global saveNames table in the order they stand there. The next
// list_saves refills that table, so a test must call this after the listing, or after the sort,
// that it wants to see.
std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (int i = 0; i < saveNames.count; ++i) out.push_back(saveNames.names[i]);
    return out;
}

// The names of a folder in the order readdir delivers them.
std::vector<std::string> readdir_order(const std::string& folder) {
    std::vector<std::string> out;
    // If the folder cannot be opened, the loop condition gives null at once and the result is
    // empty. "." and ".." are kept, so callers comparing with a listing have to drop them.
    DIR* d = opendir(folder.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
}

// ASSERT_TRUE returns from the function it stands in, which must be void. A failed write is
// therefore recorded as a failure, but the calling test runs on.
void touch(const std::string& path, const Bytes& bytes = {}) { ASSERT_TRUE(test::write_bytes(path, bytes)); }

// Runs each test in a temporary current folder, as the editor reads its
// configuration from the current folder.
class SaveListTest : public ::testing::Test {
protected:
    // work_ is a member and so exists before SetUp runs. With a null buffer getcwd allocates the
    // string itself; previous_ takes a copy, and the buffer is then freed.
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        previous_ = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(work_.path().c_str()), 0);
    }
    // Members are destroyed after TearDown, so the save is closed and the process has left the
    // temporary folder before work_ goes.
    void TearDown() override {
        close_open_save();
        ASSERT_EQ(chdir(previous_.c_str()), 0);
    }
    // The bytes are copied by iterator, not as a C string, so zero bytes and line ends in the text
    // reach the file as given.
    void write_config(const std::string& text) { touch(work_.file(kConfigFileName), Bytes(text.begin(), text.end())); }
    // A save folder below `install` (host path), as the game lays it out.
    std::string make_save_folder(const std::string& install) {
        std::string folder = install + "/core/user/save";
        // mkdir makes one level at a time, hence the list from the outside in; the empty part is
        // the install folder itself, whose parent must exist. Results are ignored, so folders
        // already there do no harm.
        for (const char* part : {"", "/core", "/core/user", "/core/user/save"}) mkdir((install + part).c_str(), 0755);
        return folder;
    }

    TempFolder work_;
    std::string previous_;
};

TEST_F(SaveListTest, ConfigurationLineEndsAndLinesAreDropped) {
    struct Case {
        std::string config;
        std::string path;
    };
    // The zero-byte case needs its explicit length 9, since a plain literal would end at "C:\Ga".
    // The byte-order-mark literals are split before "C:" because C is a hex digit and would be
    // taken into the \xBF escape.
    const Case cases[] = {
        {"C:\\Games\\Qorvane\r\n", "C:\\Games\\Qorvane"},
        {"C:\\Games\\Qorvane\n", "C:\\Games\\Qorvane"},
        {"C:\\Games\\Qorvane", "C:\\Games\\Qorvane"},
        {"C:\\Games\r\n\\Qorvane\r\n", "C:\\Games\\Qorvane"},
        {"  C:\\Games \t", "  C:\\Games \t"},
        {std::string("C:\\Ga\0mes", 9), "C:\\Games"},
        {"\r\n\n\r", ""},
        {"", ""},
        // A UTF-8 byte-order mark at the start is dropped; anywhere else it is text.
        {"\xEF\xBB\xBF"
         "C:\\Games\\Qorvane\r\n",
         "C:\\Games\\Qorvane"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "C:",
         "\xEF\xBB\xBF"
         "C:"},
        {"C:\xEF\xBB\xBF", "C:\xEF\xBB\xBF"},
        {"\xEF\xBB"
         "C:",
         "\xEF\xBB"
         "C:"},
    };
    // Each round overwrites the file and reads it afresh, so nothing may carry over from the case
    // before. The folder path is checked too, as read_install_path forms it in the same call.
    for (const Case& c : cases) {
        write_config(c.config);
        EXPECT_EQ(std::string(read_install_path()), c.path);
        EXPECT_EQ(std::string(saveFolderPath), c.path + "\\core\\user\\save\\");
    }
}

TEST_F(SaveListTest, TrailingBackslashGivesTwoAtTheJoin) {
    write_config("D:\\Qorvane\\");
    read_install_path();
    EXPECT_STREQ(saveFolderPath, "D:\\Qorvane\\\\core\\user\\save\\");
}

// The temporary folder starts without a configuration file. No error is reported: the install path
// is empty and the folder path is just the fixed tail.
TEST_F(SaveListTest, MissingConfigurationReadsAsEmpty) {
    read_install_path();
    EXPECT_STREQ(installPath, "");
    EXPECT_STREQ(saveFolderPath, "\\core\\user\\save\\");
}

// One place of the buffer is kept for the ending zero, so kInstallPathSize - 1 characters remain.
// The tail is joined to the cut path and must still fit whole in saveFolderPath.
TEST_F(SaveListTest, OverlongConfigurationIsCutAtTheBuffersEnd) {
    std::string longPath(1000, 'p');
    write_config(longPath + "\r\n");
    read_install_path();
    EXPECT_EQ(std::string(installPath), longPath.substr(0, kInstallPathSize - 1));
    EXPECT_EQ(std::string(saveFolderPath), longPath.substr(0, kInstallPathSize - 1) + "\\core\\user\\save\\");
}

// Past the first MiB nothing is read: a file of a gigabyte of zeros (or of
// line ends) does not hold up the start.
TEST_F(SaveListTest, ConfigurationIsReadNoFurtherThanItsFirstMebibyte) {
    // The zeros fill all but the last 4 bytes of the limit, "C:\Q" takes exactly those 4, and
    // "\rest" begins on the first byte past it. As zeros are dropped, only "C:\Q" may come back.
    std::string text = std::string(kConfigReadLimit - 4, '\0') + "C:\\Q" + "\\rest";
    write_config(text);
    EXPECT_STREQ(read_install_path(), "C:\\Q");
    // Growing a file with truncate keeps the bytes it has and adds zeros, so the answer must stay
    // the same at 1 GiB.
    ASSERT_EQ(truncate(work_.file(kConfigFileName).c_str(), int64_t(1) << 30), 0);
    EXPECT_STREQ(read_install_path(), "C:\\Q");
}

// The ending is matched with its letter case, which leaves out "a.SAV" and "Slot1.SAV". Only a
// short name wholly in upper case gets in with ".SAV", because it is lowered first; that has its
// own test below. The copy is sorted here because readdir gives no fixed order.
TEST_F(SaveListTest, AcceptsExactlyTheNamesEndingInDotSav) {
    std::string folder = work_.file("saves");
    mkdir(folder.c_str(), 0755);
    for (const char* name : {".sav", "a.sav", "x.sav.sav", "a.sav.bak", "a.sv", "sav", "a.SAV", ".hidden.sav",
                             "Quick Save.SAV", "Slot1.SAV"}) {
        touch(folder + "/" + name);
    }
    mkdir((folder + "/folder.sav").c_str(), 0755);  // a sub-folder takes part like a file
    ASSERT_TRUE(list_saves(to_dos_path(folder + "/").c_str()));
    std::vector<std::string> got = listed();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{".hidden.sav", ".sav", "a.sav", "folder.sav", "x.sav.sav"}));
}

// The order is that of the names compared in upper case: "A.sav" precedes "a2.sav" because '.' is
// below '2', and "_u.sav" comes last because '_' (0x5F) is above 'B' (0x42). Folding to lower case
// would put '_' before the letters.
TEST_F(SaveListTest, SortedListingOfAFolder) {
    std::string folder = work_.file("saves");
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"b.sav", "A.sav", "a2.sav", "_u.sav", "7.sav"}) touch(folder + "/" + name);
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    sort_save_names(saveNames.count);
    EXPECT_EQ(listed(), (std::vector<std::string>{"7.sav", "A.sav", "a2.sav", "b.sav", "_u.sav"}));
}

// Four of the names are equal once case is ignored, so the sort must be stable. The expected order
// is read from the folder, not taken from the order of creation, which readdir need not follow.
TEST_F(SaveListTest, CaseOnlyDifferencesKeepTheListingOrder) {
    std::string folder = work_.file("saves");
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"Ab.sav", "aB.sav", "ab.sav", "AB.sav", "c.sav"}) touch(folder + "/" + name);
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    sort_save_names(saveNames.count);
    std::vector<std::string> expected;
    for (const std::string& n : readdir_order(folder)) {
        if (n != "c.sav" && n != "." && n != "..") expected.push_back(n);
    }
    expected.push_back("c.sav");
    EXPECT_EQ(listed(), expected);
}

// names and hostNames run in parallel: index 0 holds "slot1.sav" for display and "SLOT1.SAV" for
// opening. save_file_path gives the lowered form, which does not exist on a case-sensitive disk,
// so the scan succeeds only by way of the host name.
TEST_F(SaveListTest, ShortUpperCaseNameIsListedLoweredAndOpenedByItsRealName) {
    std::string folder = work_.file("saves");
    mkdir(folder.c_str(), 0755);
    savegen::SaveLayout layout = savegen::typical_save(1, false, 0, 3);
    touch(folder + "/SLOT1.SAV", savegen::generate(layout).bytes);
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    ASSERT_EQ(listed(), (std::vector<std::string>{"slot1.sav"}));
    EXPECT_STREQ(saveNames.hostNames[0], "SLOT1.SAV");
    // list_saves was handed its folder as an argument, but the path and the scan work from
    // saveFolderPath, so the test sets it by hand.
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    EXPECT_EQ(std::string(save_file_path(0)), folder + "/slot1.sav");
    EXPECT_EQ(scan_characters(0), 1);
}

TEST_F(SaveListTest, NamesAreReportedInCodePage437AndOpenedByTheirRealName) {
    std::string folder = work_.file("saves");
    mkdir(folder.c_str(), 0755);
    savegen::SaveLayout layout = savegen::typical_save(2, true, 0, 5);
    Bytes save = savegen::generate(layout).bytes;
    touch(folder +
              "/\xC3\x9C"
              "ber \xC3\xA9t\xC3\xA9.sav",
          save);                                            // "Über été.sav"
    touch(folder + "/\xE6\x97\xA5\xE6\x9C\xAC.sav", save);  // two CJK characters
    touch(folder + "/bad\xFF.sav", save);                   // not UTF-8
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    sort_save_names(saveNames.count);
    // Ü is 0x9A and é is 0x82 in code page 437; a character with no place there, or a byte that is
    // not UTF-8, becomes one '?'. The name starting with 0x9A sorts ahead of '?' (0x3F), as it
    // does when bytes compare as signed chars. The literal is split because 'b' and 'e' are hex
    // digits.
    EXPECT_EQ(listed(), (std::vector<std::string>{"\x9A"
                                                  "ber \x82t\x82.sav",
                                                  "??.sav", "bad?.sav"}));
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    for (int i = 0; i < saveNames.count; ++i) {
        EXPECT_EQ(scan_characters(i), 2) << saveNames.names[i];
        close_open_save();
    }
}

// 300 files less the 255 slots leaves the 45 in the note. Which ones stay depends on the order of
// readdir, not on their numbers, so the expected names come from the folder.
TEST_F(SaveListTest, KeepsTheFirst255Saves) {
    std::string folder = work_.file("many");
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 300; ++i) touch(folder + "/s" + std::to_string(i) + ".sav");
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    ASSERT_EQ(saveNames.count, kSaveSlots);
    EXPECT_EQ(saveNames.leftOutTableFull, 45);
    EXPECT_STREQ(left_out_note(), "45 saves not listed: the list holds 255");
    std::vector<std::string> expected;
    for (const std::string& n : readdir_order(folder)) {
        if (n != "." && n != ".." && expected.size() < static_cast<size_t>(kSaveSlots)) expected.push_back(n);
    }
    EXPECT_EQ(listed(), expected);
}

// A name needs one more byte for its ending zero, so 63 is the longest that fits in 64. Both names
// are plain ASCII, where bytes and characters count the same.
TEST_F(SaveListTest, SkipsNamesOf64BytesOrMore) {
    std::string folder = work_.file("long");
    mkdir(folder.c_str(), 0755);
    std::string fits = std::string(59, 'f') + ".sav";     // 63 bytes
    std::string tooLong = std::string(60, 'g') + ".sav";  // 64 bytes
    touch(folder + "/" + fits);
    touch(folder + "/" + tooLong);
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    EXPECT_EQ(listed(), (std::vector<std::string>{fits}));
    EXPECT_STREQ(left_out_note(), "1 save not listed: name longer than 63 characters");
}

TEST_F(SaveListTest, SkipsNamesWhoseFullPathPasses255Characters) {
    // A folder path of exactly 200 characters (trailing '/' included).
    std::string folder = work_.path();
    // Adds folders of up to 40 characters until the path is 199 long. From a start of 20 it goes
    // 61, 102, 143, 184, and then a last part of 14 plus its '/' gives 199. With just one
    // character missing no folder name would fit, so the loop stops and the assertion below
    // reports it.
    while (folder.size() < 199) {
        std::string part = "/" + std::string(std::min<size_t>(40, 199 - folder.size() - 1), 'd');
        if (part.size() < 2) break;
        folder += part;
        mkdir(folder.c_str(), 0755);
    }
    ASSERT_EQ(folder.size(), 199u);
    std::string dosPath = folder + "/";
    // Both names, 55 and 56 characters, are well under the 63 allowed for a name, so only the path
    // rule can leave one out.
    std::string fits = std::string(51, 'a') + ".sav";    // 200 + 55 = 255
    std::string passes = std::string(52, 'b') + ".sav";  // 256
    touch(folder + "/" + fits);
    touch(folder + "/" + passes);
    ASSERT_TRUE(list_saves(dosPath.c_str()));
    EXPECT_EQ(listed(), (std::vector<std::string>{fits}));
    EXPECT_STREQ(left_out_note(), "1 save not listed: path longer than 255 characters");
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s", dosPath.c_str());
    EXPECT_EQ(std::string(save_file_path(0)), dosPath + fits);
}

// The note under the list: nothing when every save was listed; one reason
// in full; several in short, in a fixed order; a fresh listing starts the
// counts again.
TEST_F(SaveListTest, LeftOutNoteNamesTheCountAndTheReasons) {
    // The counts are written straight into saveNames, which is all left_out_note reads from. The
    // number shown is their sum, such as 2 + 1 = 3 or 100 + 200 + 9000 = 9300, and a sum of 1
    // takes the singular.
    struct Case {
        int path, name, full;
        const char* note;
    };
    const Case cases[] = {
        {0, 0, 0, ""},
        {3, 0, 0, "3 saves not listed: path longer than 255 characters"},
        {0, 1, 0, "1 save not listed: name longer than 63 characters"},
        {0, 0, 1, "1 save not listed: the list holds 255"},
        {2, 0, 1, "3 saves not listed: path too long, list full"},
        {1, 1, 0, "2 saves not listed: path too long, name too long"},
        {100, 200, 9000, "9300 saves not listed: path too long, name too long, list full"},
    };
    for (const Case& c : cases) {
        saveNames.leftOutPathTooLong = c.path;
        saveNames.leftOutNameTooLong = c.name;
        saveNames.leftOutTableFull = c.full;
        EXPECT_STREQ(left_out_note(), c.note);
    }
    // The last case leaves all three counts above zero, so an empty note here shows that
    // list_saves cleared them.
    std::string folder = make_save_folder(work_.file("game"));
    touch(folder + "/a.sav");
    ASSERT_TRUE(list_saves((folder + "/").c_str()));
    EXPECT_STREQ(left_out_note(), "");
}

// A missing folder, a plain file named as a folder and an empty path all give false, and the count
// is 0 after the failure.
TEST_F(SaveListTest, FolderThatCannotBeOpened) {
    EXPECT_FALSE(list_saves(work_.file("no/such/folder/").c_str()));
    EXPECT_EQ(saveNames.count, 0);
    touch(work_.file("plain"));
    EXPECT_FALSE(list_saves(work_.file("plain/").c_str()));
    EXPECT_FALSE(list_saves(""));  // names no folder
}

// The count is 0 here as it is after a failed listing, so only the return value tells an empty
// folder from one that could not be opened.
TEST_F(SaveListTest, EmptyFolderIsNoError) {
    mkdir(work_.file("empty").c_str(), 0755);
    EXPECT_TRUE(list_saves(work_.file("empty/").c_str()));
    EXPECT_EQ(saveNames.count, 0);
}

// Four parts differ in case from the disk: games, Qorvane, core and user. Each has a single match
// when case is ignored, so the path resolves, while saveFolderPath itself keeps the configured
// spelling.
TEST_F(SaveListTest, BackslashesAndWrongLetterCaseAreResolved) {
    // On disk: Games/qorvane/Core/USER/save; the configuration names it otherwise.
    std::string install = work_.file("Games/qorvane");
    work_.make_folders("Games/qorvane/Core/USER/save");
    touch(install + "/Core/USER/save/one.sav", savegen::generate(savegen::typical_save(1, false, 0, 1)).bytes);
    write_config(to_dos_path(work_.file("games/Qorvane")) + "\r\n");
    read_install_path();
    // Messages show the path as formed from the configuration.
    EXPECT_EQ(std::string(saveFolderPath), to_dos_path(work_.file("games/Qorvane")) + "\\core\\user\\save\\");
    ASSERT_TRUE(list_saves(saveFolderPath));
    ASSERT_EQ(listed(), (std::vector<std::string>{"one.sav"}));
    EXPECT_EQ(scan_characters(0), 1);
}

// "GAME" is looked up from the current folder, which SetUp made the temporary one. The save is an
// empty file and is listed all the same, as listing goes by name and not by content.
TEST_F(SaveListTest, RelativeInstallationPathFromTheCurrentFolder) {
    make_save_folder(work_.file("game"));
    touch(work_.file("game/core/user/save/r.sav"));
    write_config("GAME");
    read_install_path();
    ASSERT_TRUE(list_saves(saveFolderPath));
    EXPECT_EQ(listed(), (std::vector<std::string>{"r.sav"}));
}

// "save" matches both folders once case is ignored, so neither is taken. "Save" is an exact match
// and wins, although "SAVE" would match it loosely too. The test needs a case-sensitive file
// system to hold both.
TEST_F(SaveListTest, AmbiguousLetterCaseIsNotGuessed) {
    work_.make_folders("g/Save");
    work_.make_folders("g/SAVE");
    EXPECT_FALSE(list_saves(work_.file("g/save/").c_str()));
    EXPECT_TRUE(list_saves(work_.file("g/Save/").c_str()));
}

// Adds a made-up Wine prefix to the temporary folder. Finding a drive depends on WINEPREFIX and
// HOME, which belong to the whole process, so both are saved before each test and put back after
// it.
class SaveListWineDriveTest : public SaveListTest {
protected:
    void SetUp() override {
        SaveListTest::SetUp();
        keep("WINEPREFIX", savedPrefix_, hadPrefix_);
        keep("HOME", savedHome_, hadHome_);
    }
    void TearDown() override {
        restore("WINEPREFIX", savedPrefix_, hadPrefix_);
        restore("HOME", savedHome_, hadHome_);
        SaveListTest::TearDown();
    }
    // prefix/drive_c/Games/Qorvane/core/user/save with one save, and
    // prefix/dosdevices/c: pointing at drive_c as Wine lays it out.
    void make_prefix(const std::string& prefix) {
        // make_folders takes paths relative to work_, so the prefix must lie below it: the work
        // path and its '/' are cut off, leaving for example "home/.wine".
        std::string relative = prefix.substr(work_.path().size() + 1);
        work_.make_folders(relative + "/drive_c/Games/Qorvane/core/user/save");
        work_.make_folders(relative + "/dosdevices");
        // A relative link target counts from the folder holding the link, so "../drive_c" leads
        // from dosdevices back to the prefix.
        ASSERT_EQ(symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
        touch(prefix + "/drive_c/Games/Qorvane/core/user/save/wine.sav",
              savegen::generate(savegen::typical_save(1, true, 0, 2)).bytes);
    }
    // The value is copied because a later setenv may make the pointer from getenv invalid. The
    // flag keeps an unset variable apart from an empty one, so that restore can unset it again.
    static void keep(const char* name, std::string& value, bool& had) {
        const char* v = std::getenv(name);
        had = v != nullptr;
        if (had) value = v;
    }
    static void restore(const char* name, const std::string& value, bool had) {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::string savedPrefix_, savedHome_;
    bool hadPrefix_ = false, hadHome_ = false;
};

// The drive letter leads through the link "c:", and "GAMES" is then matched to "Games" below it,
// so drive lookup and case matching work on one path.
TEST_F(SaveListWineDriveTest, DriveLetterThroughWinePrefix) {
    make_prefix(work_.file("prefix"));
    setenv("WINEPREFIX", work_.file("prefix").c_str(), 1);
    write_config("C:\\GAMES\\Qorvane\r\n");
    read_install_path();
    EXPECT_STREQ(saveFolderPath, "C:\\GAMES\\Qorvane\\core\\user\\save\\");
    ASSERT_TRUE(list_saves(saveFolderPath));
    ASSERT_EQ(listed(), (std::vector<std::string>{"wine.sav"}));
    EXPECT_EQ(scan_characters(0), 1);
    EXPECT_STREQ(characters.names[0], "Kess");
    // A lower-case drive letter too.
    EXPECT_TRUE(list_saves("c:\\Games\\Qorvane\\core\\user\\save\\"));
}

// WINEPREFIX has to be unset, or a value from the surroundings could decide the prefix in place of
// HOME.
TEST_F(SaveListWineDriveTest, DefaultPrefixInTheHomeFolder) {
    work_.make_folders("home");
    make_prefix(work_.file("home/.wine"));
    unsetenv("WINEPREFIX");
    setenv("HOME", work_.file("home").c_str(), 1);
    EXPECT_TRUE(list_saves("C:\\Games\\Qorvane\\core\\user\\save\\"));
    EXPECT_EQ(saveNames.count, 1);
}

// The prefix has a link for "c:" alone. The same folders do exist under that drive, so a true
// result would mean the letter had been ignored.
TEST_F(SaveListWineDriveTest, NoSuchDriveInThePrefix) {
    make_prefix(work_.file("prefix"));
    setenv("WINEPREFIX", work_.file("prefix").c_str(), 1);
    EXPECT_FALSE(list_saves("D:\\Games\\Qorvane\\core\\user\\save\\"));
}

}  // namespace
}  // namespace qvn
