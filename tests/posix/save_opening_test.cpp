// The open save scanned as the host allows (save_opening.cpp): where the
// host maps no files, the save on disk is read in windows through
// host_read_at and gives what the mapping gives, to the last bytes of a
// 2 GiB save; a read that fails there ends the scan with its error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "host/files.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savegen/savegen.h"
#include "support/common/temp_folder.h"
#include "support/posix/io_faults.h"
#include "support/posix/sparse_file.h"

namespace qvn {
namespace {

// host_scan_file of a host that maps no files.
int map_nothing(HostFile, FileScanFn, int* error) {
    *error = kErrorCannotMap;
    return -1;
}

using Table = std::vector<std::pair<std::string, int32_t>>;

Table table_after(int count) {
    Table t;
    for (int i = 0; i < count; ++i) t.push_back({characters.names[i], characters.anchors[i]});
    return t;
}

class SaveOpeningTest : public ::testing::Test {
protected:
    void TearDown() override {
        test::clear_io_faults();
        if (is_open(file_)) host_close(file_);
    }

    // Opens `name` of the folder as the editor opens a save.
    void open_save(const std::string& name) {
        int error = 0;
        file_ = host_open_save(folder_.path().c_str(), name.c_str(), &error);
        ASSERT_TRUE(is_open(file_)) << error;
        size_ = host_file_size(file_);
    }

    test::TempFolder folder_;
    HostFile file_ = kNoFile;
    int64_t size_ = 0;
};

TEST_F(SaveOpeningTest, HostThatMapsNothingHasTheSaveReadInWindows) {
    savegen::Bytes b = savegen::generate(savegen::typical_save(40, true, 8 << 20, 11)).bytes;
    ASSERT_TRUE(test::write_bytes(folder_.file("a.sav"), b));
    open_save("a.sav");
    int error = -1;
    test::set_read_fault({});  // counts the reads
    Table mapped = table_after(scan_open_save(file_, size_, host_scan_file, &error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(mapped.size(), 40u);
    EXPECT_EQ(test::read_calls(), 0) << "the mapped scan reads nothing through host_read_at";
    test::set_read_fault({});
    Table windowed = table_after(scan_open_save(file_, size_, map_nothing, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(windowed, mapped);
    EXPECT_GE(test::read_calls(), size_ / kScanReadLimit) << "read in windows";
}

// Sparse: the holes read as zeros. A character whose record lies past
// 64 MiB and whose anchor ends on the save's last byte, 2^31 - 1.
TEST_F(SaveOpeningTest, WindowedScanReachesTheLastByteOfA2GiBSave) {
    const int64_t size = int64_t{1} << 31;
    std::string path = folder_.file("big.sav");
    const int64_t anchor = size - 18;
    const int64_t early = (int64_t{64} << 20) + 12345;
    ASSERT_TRUE(test::write_sparse_file(path, size,
                                        {{early, "CORE_rec_hm01abcdcustomName" + std::string(12, 'x') + "Kess\t"},
                                         {early + 4000, "CORE_rec_hm02abcd"},
                                         {anchor - 877, "Modifiers"},
                                         {anchor, "Current Attributes"}}));
    open_save("big.sav");
    int error = -1;
    Table windowed = table_after(scan_open_save(file_, size_, map_nothing, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(windowed, (Table{{"Kess", static_cast<int32_t>(anchor)}, {"Slim", static_cast<int32_t>(anchor)}}));
    host_close(file_);
    file_ = kNoFile;
    ::unlink(path.c_str());
}

// A read of the windowed scan that fails gives -1 and the read's error, as
// a mapped scan that cannot read the save does; scan_characters then
// reports the failure with that error.
TEST_F(SaveOpeningTest, AFailedReadOfTheWindowedScanGivesItsError) {
    savegen::Bytes b = savegen::generate(savegen::typical_save(40, true, 4 << 20, 13)).bytes;
    ASSERT_TRUE(test::write_bytes(folder_.file("a.sav"), b));
    open_save("a.sav");
    for (int64_t from : {int64_t{0}, size_ / 2, size_ - 1}) {
        test::IoFault fault;
        fault.kind = test::IoFault::Kind::FailFrom;
        fault.limit = from;
        fault.error = EIO;
        test::set_read_fault(fault);
        int error = 0;
        EXPECT_EQ(scan_open_save(file_, size_, map_nothing, &error), -1) << "failing from " << from;
        EXPECT_EQ(error, EIO) << "failing from " << from;
        EXPECT_EQ(characters.count, 0) << "failing from " << from;
    }
}

}  // namespace
}  // namespace qvn
