// The Windows file host on a real folder: listing with wide names, the short
// upper-case name rule, a name with "é", opening by the real name, positioned
// reads and writes, mapping, and the save never created or truncated.
#include <gtest/gtest.h>

#include <errno.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "host/files.h"
#include "savedata/save_list.h"
#include "support/common/savedata_files.h"
#include "windows/support/windows_support.h"

namespace qvn {
namespace {

using test::TempFolder;
using test::wide;
using Bytes = std::vector<unsigned char>;

// Drives the host file functions against real temporary folders and compares their results with
// what is on disk. The listing tests gather pairs of reported name and real name through a
// callback, and one of them carries the pairs on through the global save list to open each file by
// its real name. The save tests share a fixture file whose bytes equal their own offsets, so a
// misplaced read or write shows in the values. Folders are made with '/' paths, while the host is
// handed the '\' form. Some tests also write process-wide state: saveFolderPath and the current
// directory.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A failed ASSERT leaves only this helper: the calling test records the failure but runs on
// without the file.
void make_file(const std::string& path, const std::string& content) {
    ASSERT_TRUE(test::write_bytes(path, bytes_of(content))) << path;
}

// True for folders as well as files; a path whose attributes cannot be read counts as absent.
bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

using Listing = std::vector<std::pair<std::string, std::string>>;

// The context must point to a Listing. Both names are copied into strings, so the entries do not
// depend on the pointers after the call.
void collect(const char* reported, const char* hostName, void* context) {
    static_cast<Listing*>(context)->emplace_back(reported, hostName);
}

// Both names must match byte for byte in one entry. The order of the listing plays no part, and
// surplus entries go unnoticed, so tests that care also check the size.
bool listed(const Listing& listing, const std::string& reported, const std::string& hostName) {
    for (const auto& entry : listing) {
        if (entry.first == reported && entry.second == hostName) return true;
    }
    return false;
}

// The folder in DOS form: '\' separators and a trailing '\'.
std::string dos_folder(const TempFolder& folder) {
    std::string path = folder.path() + "\\";
    // Going byte by byte cannot damage a UTF-8 name, because the bytes of a multi-byte character
    // are all 0x80 or above and never equal '/'. Callers append names straight after the trailing
    // '\'.
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

TEST(WindowsListing, ReportsWideNamesInCodePage437AndKeepsTheRealName) {
    TempFolder folder;
    // The names are UTF-8 bytes, and each one probes one edge of the short-name rule or of the
    // conversion to code page 437.
    const char* names[] = {"SLOT1.SAV",      "Slot2.SAV",     "caf\xC3\xA9.sav", "\xE6\x97\xA5\xE6\x9C\xAC.sav",
                           "QUICK SAVE.SAV", "LONGNAME1.SAV", "A.B.SAV",         "~1.SAV"};
    for (const char* name : names) make_file(folder.file(name), name);
    folder.make_folders("SUB.SAV");

    Listing listing;
    ASSERT_TRUE(host_list_folder(dos_folder(folder).c_str(), collect, &listing));
    EXPECT_TRUE(listed(listing, "slot1.sav", "SLOT1.SAV")) << "a plain short upper-case name is lowered";
    EXPECT_TRUE(listed(listing, "Slot2.SAV", "Slot2.SAV")) << "mixed case is no short name";
    // The two UTF-8 bytes C3 A9 become the single byte 0x82, which is "é" in code page 437; the
    // real name keeps its UTF-8 form.
    EXPECT_TRUE(listed(listing, "caf\x82.sav", "caf\xC3\xA9.sav"));
    EXPECT_TRUE(listed(listing, "??.sav", "\xE6\x97\xA5\xE6\x9C\xAC.sav"));
    EXPECT_TRUE(listed(listing, "QUICK SAVE.SAV", "QUICK SAVE.SAV")) << "a blank is no short-name character";
    EXPECT_TRUE(listed(listing, "LONGNAME1.SAV", "LONGNAME1.SAV")) << "nine characters before the dot";
    EXPECT_TRUE(listed(listing, "A.B.SAV", "A.B.SAV")) << "two dots";
    EXPECT_TRUE(listed(listing, "~1.sav", "~1.SAV"));
    EXPECT_TRUE(listed(listing, "sub.sav", "SUB.SAV")) << "folders are listed like files";
    EXPECT_TRUE(listed(listing, ".", "."));
    EXPECT_TRUE(listed(listing, "..", ".."));
    // Eight files, the folder SUB.SAV and the two dot entries make 11, so nothing is reported
    // twice or in addition.
    EXPECT_EQ(listing.size(), 11u);
}

TEST(WindowsListing, TheSaveListTakesTheLoweredShortNameAndOpensEveryListedSave) {
    TempFolder folder;
    make_file(folder.file("SLOT1.SAV"), "first");
    make_file(folder.file("caf\xC3\xA9.sav"), "second");
    make_file(folder.file("\xE6\x97\xA5\xE6\x9C\xAC.sav"), "third");
    // Mixed case is reported unchanged, and the count of 3 below shows that the save list leaves
    // this name out, while SLOT1.SAV gets in through its lowered name.
    make_file(folder.file("Quick.SAV"), "not taken");
    std::string path = dos_folder(folder);
    snprintf(saveFolderPath, sizeof saveFolderPath, "%s", path.c_str());

    ASSERT_TRUE(list_saves(saveFolderPath));
    sort_save_names(saveNames.count);
    ASSERT_EQ(saveNames.count, 3);
    std::vector<std::string> shown;
    for (int i = 0; i < saveNames.count; ++i) shown.push_back(saveNames.names[i]);
    // '?' (0x3F) orders before the letters.
    EXPECT_EQ(shown, (std::vector<std::string>{"??.sav", "caf\x82.sav", "slot1.sav"}));

    // Contents in the sorted order of the shown names. Reading them back through hostNames[i]
    // proves that sorting moves the real names together with the shown ones; otherwise a row would
    // open another row's file.
    const char* contents[] = {"third", "second", "first"};
    for (int i = 0; i < saveNames.count; ++i) {
        int error = 0;
        HostFile f = host_open_save(saveFolderPath, saveNames.hostNames[i], &error);
        ASSERT_TRUE(is_open(f)) << saveNames.names[i] << ": " << host_error_text(error);
        // Zero-filled and read with one byte to spare, so the text stays terminated for the string
        // comparison.
        char buffer[16] = {};
        EXPECT_EQ(host_read_at(f, 0, buffer, sizeof buffer - 1), static_cast<int64_t>(strlen(contents[i])));
        EXPECT_STREQ(buffer, contents[i]);
        host_close(f);
    }
}

TEST(WindowsListing, AFolderThatCannotBeListed) {
    TempFolder folder;
    make_file(folder.file("plain.txt"), "x");
    // The null context works only because a failed listing reports no entry: a single call of
    // collect would dereference it.
    EXPECT_FALSE(host_list_folder((dos_folder(folder) + "missing\\").c_str(), collect, nullptr));
    EXPECT_FALSE(host_list_folder((dos_folder(folder) + "plain.txt\\").c_str(), collect, nullptr));
}

TEST(WindowsListing, AnEmptyFolderIsListedWithItsDotEntriesOnly) {
    TempFolder folder;
    folder.make_folders("empty");
    Listing listing;
    ASSERT_TRUE(host_list_folder((dos_folder(folder) + "empty\\").c_str(), collect, &listing));
    // The entries "." and ".." are still reported, so an empty folder succeeds with two entries,
    // unlike a missing one, which returns false.
    EXPECT_EQ(listing.size(), 2u);
}

TEST(WindowsListing, AFolderNamedWithAnEAcute) {
    TempFolder folder;
    folder.make_folders("Qorvan\xC3\xA9/core/user/save");
    make_file(folder.file("Qorvan\xC3\xA9/core/user/save/SLOT1.SAV"), "x");
    Listing listing;
    std::string path = dos_folder(folder) + "Qorvan\xC3\xA9\\core\\user\\save\\";
    ASSERT_TRUE(host_list_folder(path.c_str(), collect, &listing));
    EXPECT_TRUE(listed(listing, "slot1.sav", "SLOT1.SAV"));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and an
// untouched 200-byte file.
class WindowsSaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        content.resize(200);
        // The values 0 to 199 fit a byte without wrapping, so each value occurs once and names its
        // offset.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i);
        ASSERT_TRUE(test::write_bytes(folder.file("slot.sav"), content));
    }
    HostFile open_save(const char* name, int* error) { return host_open_save(dos_folder(folder).c_str(), name, error); }
    TempFolder folder;
    Bytes content;
};

TEST_F(WindowsSaveFile, PositionedWritesChangeOnlyTheirBytesAndReachTheFileAtOnce) {
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    // The file holds 100 to 103 at these offsets, so all four bytes differ from what they replace
    // and a partial write would show.
    const unsigned char value[4] = {0x2D, 0x00, 0x00, 0x00};
    EXPECT_EQ(host_write_at(f, 100, value, 4), 4);
    unsigned char back[4] = {};
    EXPECT_EQ(host_read_at(f, 100, back, 4), 4);
    EXPECT_EQ(back[0], 0x2D);
    EXPECT_EQ(back[1], 0x00);
    // Another reader sees the write while the save is still open.
    Bytes now = test::read_bytes(folder.file("slot.sav"));
    // Must hold before the loop, which indexes content by the size just read; it also shows that
    // the write did not lengthen the file.
    ASSERT_EQ(now.size(), content.size());
    for (size_t i = 0; i < now.size(); ++i) {
        unsigned char expected = (i >= 100 && i < 104) ? value[i - 100] : content[i];
        EXPECT_EQ(now[i], expected) << i;
    }
    host_close(f);
    // Closing adds nothing: the file is the same as it was while open.
    EXPECT_EQ(test::read_bytes(folder.file("slot.sav")), now);
}

TEST_F(WindowsSaveFile, ReadsAtTheEndOfTheFile) {
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    unsigned char buffer[8];
    EXPECT_EQ(host_read_at(f, 198, buffer, 4), 2) << "only two bytes are left";
    EXPECT_EQ(buffer[0], 198);
    EXPECT_EQ(buffer[1], 199);
    // Reading at or past the end gives 0 bytes and is no error; only a negative offset or a file
    // that is not open gives -1.
    EXPECT_EQ(host_read_at(f, 200, buffer, 4), 0);
    EXPECT_EQ(host_read_at(f, 5000, buffer, 4), 0);
    EXPECT_EQ(host_read_at(f, -1, buffer, 4), -1);
    EXPECT_EQ(host_file_size(f), 200);
    host_close(f);
    EXPECT_EQ(host_read_at(kNoFile, 0, buffer, 4), -1);
    EXPECT_EQ(host_write_at(kNoFile, 0, buffer, 4), -1);
}

TEST_F(WindowsSaveFile, OpeningNeverTruncates) {
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    host_close(f);
    EXPECT_EQ(test::read_bytes(folder.file("slot.sav")), content);
}

TEST_F(WindowsSaveFile, AMissingSaveIsNotCreated) {
    int error = 0;
    HostFile f = open_save("gone.sav", &error);
    EXPECT_FALSE(is_open(f));
    // The failure arrives as an errno value, not as a Windows error code.
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(exists(folder.file("gone.sav")));
}

TEST_F(WindowsSaveFile, AFolderNamedLikeASaveIsRefused) {
    folder.make_folders("dir.sav");
    int error = 0;
    HostFile f = open_save("dir.sav", &error);
    EXPECT_FALSE(is_open(f));
    EXPECT_NE(error, 0);
}

TEST_F(WindowsSaveFile, ASaveInUseByAnotherProgramSaysSo) {
    // Share mode 0 refuses every other open of the file until this handle is closed, which stands
    // in for another program holding the save.
    HANDLE locked = CreateFileW(wide(folder.file("slot.sav")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    EXPECT_FALSE(is_open(f));
    EXPECT_EQ(error, kErrorSaveInUse);
    EXPECT_STREQ(host_error_text(error), "Another program is editing this save.");
    CloseHandle(locked);
}

// One editor per save: while the save is open here for editing, a second
// open of it (another editor) is refused as in use, and nothing of it is
// written; once the first is closed, it opens.
TEST_F(WindowsSaveFile, ASecondEditorOfTheSameSaveIsRefused) {
    int error = 0;
    HostFile first = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(first));
    // Windows checks sharing per handle, not per process, so two opens in one process behave like
    // two editors.
    HostFile second = open_save("slot.sav", &error);
    EXPECT_FALSE(is_open(second));
    EXPECT_EQ(error, kErrorSaveInUse);
    HostFile reader = host_open_read((dos_folder(folder) + "slot.sav").c_str(), &error);
    EXPECT_TRUE(is_open(reader)) << "others may still read it";
    host_close(reader);
    host_close(first);
    EXPECT_EQ(test::read_bytes(folder.file("slot.sav")), content);
    second = open_save("slot.sav", &error);
    EXPECT_TRUE(is_open(second));
    host_close(second);
}

TEST_F(WindowsSaveFile, MappingGivesTheWholeFile) {
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    int64_t size = 0;
    const unsigned char* data = host_map_file(f, &size, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + size), content);
    // The bytes are copied for the comparison above while the mapping still exists; data must not
    // be used after this call.
    host_unmap_file(data, size);
    host_close(f);
}

TEST_F(WindowsSaveFile, AnEmptyFileMapsToNothing) {
    ASSERT_TRUE(test::write_bytes(folder.file("empty.sav"), {}));
    int error = 0;
    HostFile f = open_save("empty.sav", &error);
    ASSERT_TRUE(is_open(f));
    // Both start with values the call must overwrite. A null result alone could mean failure, so
    // mapError 0 is what marks the file as merely empty.
    int64_t size = 5;
    int mapError = -1;
    EXPECT_EQ(host_map_file(f, &size, &mapError), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(mapError, 0) << "an empty file is no failure";
    host_close(f);
}

// The open save is the file its path names; another program cannot rename
// a file over it while it is open (it is not shared for deletion), so it
// stays so. Another file of the same name after the close is not the one
// that was open: a handle opened again tells them apart.
TEST_F(WindowsSaveFile, TheOpenSaveIsTheFileItsPathNames) {
    int error = 0;
    HostFile f = open_save("slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_FALSE(host_save_replaced(f));
    make_file(folder.file("new.sav"), "another save");
    EXPECT_FALSE(MoveFileExW(wide(folder.file("new.sav")).c_str(), wide(folder.file("slot.sav")).c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    // The refused rename changed neither the path nor the file behind it, so the save still counts
    // as the same one.
    EXPECT_FALSE(host_save_replaced(f));
    EXPECT_EQ(test::read_bytes(folder.file("slot.sav")), content);
    host_close(f);
    EXPECT_FALSE(host_save_replaced(f)) << "a closed save is no open save";
}

// The folder of the open save moved away: its path names nothing now, so
// the open file is no longer the save, and an edit is refused.
TEST(WindowsSaveFolder, ASaveWhosePathNamesNothingNowIsReplaced) {
    TempFolder folder;
    folder.make_folders("saves");
    ASSERT_TRUE(test::write_bytes(folder.file("saves/slot.sav"), Bytes(64, 7)));
    int error = 0;
    HostFile f = host_open_save((dos_folder(folder) + "saves\\").c_str(), "slot.sav", &error);
    ASSERT_TRUE(is_open(f)) << error;
    EXPECT_FALSE(host_save_replaced(f));
    // Whether a folder can be renamed while a file in it is open depends on the system, so a
    // refusal skips the test instead of failing it.
    if (!MoveFileExW(wide(folder.file("saves")).c_str(), wide(folder.file("moved")).c_str(), 0)) {
        host_close(f);
        GTEST_SKIP() << "this system keeps the folder of an open file in place (" << GetLastError() << ")";
    }
    EXPECT_TRUE(host_save_replaced(f));
    host_close(f);
}

TEST(WindowsPaths, AConfigurationFileInAFolderWithAnEAcute) {
    TempFolder folder;
    folder.make_folders("Qorvan\xC3\xA9");
    make_file(folder.file("Qorvan\xC3\xA9/qvn_edit.cfg"), "C:\\Games");
    int error = 0;
    HostFile f = host_open_read((dos_folder(folder) + "Qorvan\xC3\xA9\\qvn_edit.cfg").c_str(), &error);
    ASSERT_TRUE(is_open(f));
    char buffer[16] = {};
    EXPECT_EQ(host_read_at(f, 0, buffer, sizeof buffer - 1), 8);
    EXPECT_STREQ(buffer, "C:\\Games");
    host_close(f);
}

TEST(WindowsPaths, APathInTheAnsiCodePageIsReadAsSuch) {
    // Notepad of older Windows versions saves text in the ANSI code page.
    ASSERT_EQ(GetACP(), 1252u) << "the test expects the Western European code page";
    char out[64];
    // A lone E9 followed by '\' is not valid UTF-8, so the path is read as code page 1252, where
    // E9 is "é". The result comes out in UTF-8, as C3 A9.
    ASSERT_TRUE(host_resolve_path("C:\\Qorvan\xE9\\core", out, sizeof out));
    EXPECT_STREQ(out, "C:\\Qorvan\xC3\xA9\\core");

    TempFolder folder;
    folder.make_folders("Qorvan\xC3\xA9");
    make_file(folder.file("Qorvan\xC3\xA9/qvn_edit.cfg"), "x");
    int error = 0;
    HostFile f = host_open_read((dos_folder(folder) + "Qorvan\xE9\\qvn_edit.cfg").c_str(), &error);
    EXPECT_TRUE(is_open(f));
    host_close(f);
}

// Notepad saves UTF-8 with a byte-order mark: reading the configuration
// drops it, so the path starts with the drive letter.
TEST(WindowsPaths, AByteOrderMarkBeforeThePathIsDropped) {
    TempFolder folder;
    // The literal is split after the mark because 'C' is a hexadecimal digit: written together,
    // \xBFC would be read as one escape.
    make_file(folder.file("qvn_edit.cfg"),
              "\xEF\xBB\xBF"
              "C:\\Games\\Qorvan\xC3\xA9\r\n");
    // read_install_path takes no path and finds the file in the current directory, so the test
    // moves there and must move back, or later tests would start in a temporary folder.
    wchar_t previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(folder.path()).c_str()));
    EXPECT_STREQ(read_install_path(), "C:\\Games\\Qorvan\xC3\xA9");
    // Reading the install path also fills saveFolderPath, with the save folder and its trailing
    // '\' appended; the line break of the file is in neither string.
    EXPECT_STREQ(saveFolderPath, "C:\\Games\\Qorvan\xC3\xA9\\core\\user\\save\\");
    ASSERT_TRUE(SetCurrentDirectoryW(previous));
}

TEST(WindowsPaths, APathThatDoesNotFitIsRefused) {
    // The terminating zero counts: "C:\Game" has 7 characters and just fills the 8 bytes, while
    // the longer path needs 17 and is refused, not cut.
    char out[8];
    EXPECT_FALSE(host_resolve_path("C:\\Games\\Qorvane", out, sizeof out));
    EXPECT_TRUE(host_resolve_path("C:\\Game", out, sizeof out));
}

// Windows opens these names as devices from any folder, so a successful system open is not enough
// to accept a file.
TEST(WindowsPaths, DevicesAreNoFiles) {
    int error = 0;
    EXPECT_FALSE(is_open(host_open_read("NUL", &error)));
    EXPECT_FALSE(is_open(host_open_read("CON", &error)));
}

}  // namespace
}  // namespace qvn
