// The posix file host: path resolution, opening a save without creating or
// truncating it, positioned reads and writes, mapping, and listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/posix/positioned_io.h"
#include "support/common/savedata_files.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;
using test::TempFolder;

std::string resolve(const std::string& dosPath, int capacity = 4096) {
    std::vector<char> out(static_cast<size_t>(capacity));
    if (!host_resolve_path(dosPath.c_str(), out.data(), capacity)) return "<does not fit>";
    return out.data();
}

TEST(FilesResolvePathTest, BackslashesBecomeSlashesAndCaseIsMatched) {
    TempFolder t;
    t.make_folders("Alpha/beta/GAMMA");
    const std::string base = t.path();
    struct Case {
        std::string dosPath;
        std::string host;
    };
    const Case cases[] = {
        {base + "\\Alpha\\beta\\GAMMA\\", base + "/Alpha/beta/GAMMA/"},
        {base + "\\alpha\\BETA\\gamma\\", base + "/Alpha/beta/GAMMA/"},
        {base + "/ALPHA/Beta/Gamma", base + "/Alpha/beta/GAMMA"},
        {base + "\\alpha\\\\beta\\", base + "/Alpha//beta/"},
        // A component that exists in no case: the rest stays as written.
        {base + "\\alpha\\nothing\\Gamma\\", base + "/Alpha/nothing/Gamma/"},
        {base + "\\Alpha\\.\\..\\alpha", base + "/Alpha/./../Alpha"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.dosPath), c.host) << c.dosPath;
}

TEST(FilesResolvePathTest, DoesNotFitTheBuffer) {
    EXPECT_EQ(resolve("/tmp", 5), "/tmp");
    EXPECT_EQ(resolve("/tmp", 4), "<does not fit>");
    EXPECT_EQ(resolve(std::string(5000, 'x')), "<does not fit>");
}

TEST(FilesResolvePathTest, DriveLetterWithoutPrefixStaysAsWritten) {
    TempFolder t;
    std::string saved = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
    bool had = std::getenv("WINEPREFIX") != nullptr;
    setenv("WINEPREFIX", t.file("none").c_str(), 1);
    EXPECT_EQ(resolve("Q:\\Games\\x.sav"), "Q:/Games/x.sav");
    t.make_folders("pfx/dosdevices/q:");
    setenv("WINEPREFIX", t.file("pfx").c_str(), 1);
    EXPECT_EQ(resolve("Q:\\x.sav"), t.file("pfx") + "/dosdevices/q:/x.sav");
    EXPECT_EQ(resolve("q:x.sav"), t.file("pfx") + "/dosdevices/q:/x.sav");
    if (had) {
        setenv("WINEPREFIX", saved.c_str(), 1);
    } else {
        unsetenv("WINEPREFIX");
    }
}

class FilesTest : public ::testing::Test {
protected:
    std::string folder() { return t_.path() + "/"; }
    TempFolder t_;
};

TEST_F(FilesTest, OpenSaveNeverCreatesOrTruncates) {
    int error = 0;
    HostFile f = host_open_save(folder().c_str(), "new.sav", &error);
    EXPECT_FALSE(is_open(f));
    EXPECT_EQ(error, ENOENT);
    struct stat st;
    EXPECT_NE(stat(t_.file("new.sav").c_str(), &st), 0);

    ASSERT_TRUE(test::write_bytes(t_.file("old.sav"), Bytes(5000, 7)));
    f = host_open_save(folder().c_str(), "old.sav", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_EQ(host_file_size(f), 5000);
    host_close(f);
    EXPECT_EQ(test::read_bytes(t_.file("old.sav")), Bytes(5000, 7));
}

TEST_F(FilesTest, OpenSaveTakesTheHostNameAsItIs) {
    ASSERT_TRUE(test::write_bytes(t_.file("Mixed.SAV"), Bytes{1}));
    ASSERT_TRUE(test::write_bytes(t_.file("mixed.sav"), Bytes{2, 2}));
    int error = 0;
    HostFile f = host_open_save(folder().c_str(), "Mixed.SAV", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_EQ(host_file_size(f), 1);
    host_close(f);
    // Without the trailing separator as well.
    f = host_open_save(t_.path().c_str(), "mixed.sav", &error);
    ASSERT_TRUE(is_open(f));
    EXPECT_EQ(host_file_size(f), 2);
    host_close(f);
    EXPECT_FALSE(is_open(host_open_save(folder().c_str(), "", &error)));
}

TEST_F(FilesTest, PositionedReadsAndWrites) {
    Bytes content(10000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(test::write_bytes(t_.file("io.sav"), content));
    int error = 0;
    HostFile f = host_open_save(folder().c_str(), "io.sav", &error);
    ASSERT_TRUE(is_open(f));
    unsigned char buffer[16];
    EXPECT_EQ(host_read_at(f, 9000, buffer, 4), 4);
    EXPECT_EQ(buffer[0], static_cast<unsigned char>(9000));
    EXPECT_EQ(host_read_at(f, 9998, buffer, 4), 2);   // short at the end
    EXPECT_EQ(host_read_at(f, 10000, buffer, 4), 0);  // nothing past it
    EXPECT_EQ(host_read_at(f, -1, buffer, 4), -1);
    const unsigned char patch[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(host_write_at(f, 5, patch, 3), 3);
    EXPECT_EQ(host_write_at(f, -5, patch, 3), -1);
    // The write is in the file at once, for every other reader.
    Bytes now = test::read_bytes(t_.file("io.sav"));
    content[5] = 0xAA, content[6] = 0xBB, content[7] = 0xCC;
    EXPECT_EQ(now, content);
    host_close(f);
    EXPECT_EQ(host_read_at(kNoFile, 0, buffer, 1), -1);
}

TEST_F(FilesTest, MapsTheWholeFile) {
    Bytes content(70000, 'x');
    content[69999] = 'y';
    ASSERT_TRUE(test::write_bytes(t_.file("map.sav"), content));
    ASSERT_TRUE(test::write_bytes(t_.file("empty.sav"), {}));
    int error = 0;
    HostFile f = host_open_save(folder().c_str(), "map.sav", &error);
    int64_t size = 0;
    const unsigned char* data = host_map_file(f, &size, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 70000);
    EXPECT_EQ(data[69999], 'y');
    host_unmap_file(data, size);
    host_close(f);
    f = host_open_save(folder().c_str(), "empty.sav", &error);
    int mapError = -1;
    EXPECT_EQ(host_map_file(f, &size, &mapError), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(mapError, 0) << "an empty file is no failure";
    host_close(f);
}

// The open save against its path: the same file, also through a link or
// after it was written in place; another file
// renamed over it, or none at all, is a replaced save; a file that is not
// the open save is never one. The size given with the answer is the open
// file's, also once another file of another size is at its path.
TEST_F(FilesTest, TellsWhetherTheOpenSaveIsStillTheFileItsPathNames) {
    ASSERT_TRUE(test::write_bytes(t_.file("Slot.sav"), Bytes(64, 'a')));
    ASSERT_TRUE(test::write_bytes(t_.file("other"), Bytes(40, 'b')));
    ASSERT_EQ(symlink("Slot.sav", t_.file("link.sav").c_str()), 0);
    int64_t size = 0;
    int64_t length = 64;  // Slot.sav's, grown by each write at its end
    int error = 0;
    for (const char* name : {"Slot.sav", "link.sav"}) {
        HostFile f = host_open_save(folder().c_str(), name, &error);
        ASSERT_TRUE(is_open(f)) << name;
        EXPECT_FALSE(host_save_replaced(f, &size)) << name;
        EXPECT_EQ(size, length) << name;
        EXPECT_EQ(host_write_at(f, length, "cc", 2), 2);
        length += 2;
        EXPECT_FALSE(host_save_replaced(f, &size)) << name << ", written in place";
        EXPECT_EQ(size, length) << name << ", written in place";
        host_close(f);
        EXPECT_FALSE(host_save_replaced(f)) << name << ", closed";
    }
    HostFile f = host_open_save(folder().c_str(), "Slot.sav", &error);
    ASSERT_TRUE(is_open(f));
    ASSERT_EQ(std::rename(t_.file("other").c_str(), t_.file("Slot.sav").c_str()), 0);
    EXPECT_TRUE(host_save_replaced(f, &size)) << "renamed over";
    EXPECT_EQ(size, length) << "renamed over: the open file's size";
    ASSERT_EQ(unlink(t_.file("Slot.sav").c_str()), 0);
    EXPECT_TRUE(host_save_replaced(f)) << "removed";
    host_close(f);
    EXPECT_FALSE(host_save_replaced(kNoFile, &size));
    EXPECT_EQ(size, -1);
}

// One editor per save: while the save is open here for editing, a second
// open of it (another editor, or this one again) is refused as in use; a
// read of it is not. Once the first is closed, it opens.
TEST_F(FilesTest, ASecondOpenOfTheSameSaveIsRefusedAsInUse) {
    ASSERT_TRUE(test::write_bytes(t_.file("a.sav"), Bytes{1, 2, 3, 4}));
    int error = 0;
    HostFile first = host_open_save(folder().c_str(), "a.sav", &error);
    ASSERT_TRUE(is_open(first));
    HostFile second = host_open_save(folder().c_str(), "a.sav", &error);
    EXPECT_FALSE(is_open(second));
    EXPECT_EQ(error, kErrorSaveInUse);
    EXPECT_STREQ(host_error_text(error), "Another program is editing this save.");
    HostFile reader = host_open_read(t_.file("a.sav").c_str(), &error);
    EXPECT_TRUE(is_open(reader));
    host_close(reader);
    host_close(first);
    second = host_open_save(folder().c_str(), "a.sav", &error);
    EXPECT_TRUE(is_open(second));
    host_close(second);
}

int syncs = 0;

// A file opened only to read (the configuration) is closed without a
// flush, which would only wait for what others wrote to it; the save,
// opened to be written, is flushed at its close.
TEST_F(FilesTest, OnlyAFileOpenedForWritingIsFlushedAtItsClose) {
    ASSERT_TRUE(test::write_bytes(t_.file("qvn_edit.cfg"), Bytes{'x'}));
    ASSERT_TRUE(test::write_bytes(t_.file("a.sav"), Bytes{1, 2, 3, 4}));
    PositionedIo before = positionedIo;
    syncs = 0;
    positionedIo.sync = [](int fd) {
        ++syncs;
        return ::fsync(fd);
    };
    int error = 0;
    HostFile config = host_open_read(t_.file("qvn_edit.cfg").c_str(), &error);
    ASSERT_TRUE(is_open(config));
    host_close(config);
    EXPECT_EQ(syncs, 0) << "the configuration file was flushed";
    HostFile save = host_open_save(folder().c_str(), "a.sav", &error);
    ASSERT_TRUE(is_open(save));
    host_close(save);
    EXPECT_EQ(syncs, 1) << "the save was not flushed";
    positionedIo = before;
}

TEST_F(FilesTest, OpenReadRefusesFolders) {
    int error = 0;
    t_.make_folders("cfg");
    EXPECT_FALSE(is_open(host_open_read(t_.file("cfg").c_str(), &error)));
    ASSERT_TRUE(test::write_bytes(t_.file("c.cfg"), Bytes{'x'}));
    HostFile f = host_open_read(t_.file("C.CFG").c_str(), &error);  // found in another case
    ASSERT_TRUE(is_open(f));
    host_close(f);
}

void collect(const char* reported, const char* host, void* context) {
    static_cast<std::set<std::pair<std::string, std::string>>*>(context)->insert({reported, host});
}

TEST_F(FilesTest, ListingReportsEveryEntryWithItsHostName) {
    for (const char* name : {"SLOT1.SAV", "Slot2.SAV", "\xC3\xA9.sav"})
        ASSERT_TRUE(test::write_bytes(t_.file(name), {}));
    t_.make_folders("SUB");
    std::set<std::pair<std::string, std::string>> seen;
    ASSERT_TRUE(host_list_folder(folder().c_str(), collect, &seen));
    std::set<std::pair<std::string, std::string>> expected = {{".", "."},
                                                              {"..", ".."},
                                                              {"slot1.sav", "SLOT1.SAV"},
                                                              {"Slot2.SAV", "Slot2.SAV"},
                                                              {"\x82.sav", "\xC3\xA9.sav"},
                                                              {"sub", "SUB"}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(host_list_folder(t_.file("missing").c_str(), collect, &seen));
}

}  // namespace
}  // namespace qvn
