// Stored values, checked against the bytes of a real file: what is read,
// what is written, where, and that refusals and failures write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/files.h"
#include "savedata/stored_value.h"
#include "support/common/field_list_save.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;

using StoredValueTest = test::FieldListSaveTest;

TEST_F(StoredValueTest, ReadsLittleEndianSignedValue) {
    open_save(4096, 3000);
    store(100, 0x12345678u);
    store(200, 0xFFFFFFFFu);
    store(300, 0x80000000u);
    EXPECT_EQ(read_value(openSave, 100), 0x12345678);
    EXPECT_EQ(read_value(openSave, 200), -1);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, 300)), 2147483648u);
}

TEST_F(StoredValueTest, BytesPastTheEndOrBeforeTheStartCountAsFF) {
    open_save(1000, 999);
    // Two bytes inside the file, two past its end.
    uint32_t partial = static_cast<uint32_t>(read_value(openSave, 998));
    EXPECT_EQ(partial, uint32_t(original_[998]) | uint32_t(original_[999]) << 8 | 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, 1000)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, -1)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, -2147483647 - 1)), 4294967295u);
    EXPECT_EQ(static_cast<uint32_t>(read_value(kNoFile, 0)), 4294967295u);
}

// Several values read together are each what read_value gives alone:
// close together or far apart, overlapping, in any order, before the start
// or across and past the end of the file, or with no file.
TEST_F(StoredValueTest, ValuesReadTogetherAreEachWhatItsOwnReadGives) {
    open_save(4000, 3000);
    const int32_t kMin = -2147483647 - 1;
    struct Case {
        const char* name;
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {"consecutive", {100, 104, 108, 112}},
        {"out of order and overlapping", {120, 101, 100, 118, 101}},
        {"before the start", {-1, 8, kMin, 0, -4}},
        {"across and past the end", {3990, 3994, 3996, 3998, 4000, 5000}},
        {"farther apart than one read spans", {0, 3000, 1500, 3996}},
        {"only before the start", {-8, kMin}},
        {"none", {}},
    };
    for (HostFile file : {openSave, kNoFile}) {
        for (const Case& c : cases) {
            std::vector<int32_t> values(c.positions.size(), 0x5A5A5A5A);
            read_values(file, c.positions.data(), static_cast<int>(c.positions.size()), values.data());
            for (size_t i = 0; i < c.positions.size(); ++i) {
                EXPECT_EQ(values[i], read_value(file, c.positions[i]))
                    << c.name << ", position " << c.positions[i] << (is_open(file) ? "" : ", no file");
            }
        }
    }
}

TEST_F(StoredValueTest, WriteValuePutsFourBytesLeastSignificantFirstAndNothingElse) {
    open_save(4096, 3000);
    struct Case {
        int32_t value;
        unsigned char bytes[4];
    };
    const Case cases[] = {{2147483647, {0xFF, 0xFF, 0xFF, 0x7F}},
                          {1, {0x01, 0x00, 0x00, 0x00}},
                          {0, {0x00, 0x00, 0x00, 0x00}},
                          {0x01020304, {0x04, 0x03, 0x02, 0x01}}};
    for (const Case& c : cases) {
        ASSERT_EQ(write_value(openSave, 1331, c.value), WriteOutcome::Written);
        Bytes expected = original_;
        std::memcpy(expected.data() + 1331, c.bytes, 4);
        EXPECT_EQ(file_now(), expected) << c.value;
    }
}

TEST_F(StoredValueTest, WriteFailsUnlessAllFourBytesLieInsideTheFile) {
    open_save(1000, 999);
    EXPECT_EQ(write_value(openSave, 997, 5), WriteOutcome::Failed);  // one byte would lie past the end
    EXPECT_EQ(lastWriteError, kWritePastTheEnd);
    EXPECT_EQ(write_value(openSave, 1000, 5), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, kWritePastTheEnd);
    EXPECT_EQ(write_value(openSave, -1, 5), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, kWriteBeforeTheStart);
    EXPECT_EQ(write_value(openSave, 10, -1), WriteOutcome::Refused);  // edits write 0 to 2147483647 only
    EXPECT_EQ(write_value(kNoFile, 10, 5), WriteOutcome::Refused);
    EXPECT_EQ(file_now(), original_);
    EXPECT_EQ(write_value(openSave, 996, 5), WriteOutcome::Written);  // the last four bytes
    EXPECT_EQ(file_now().size(), 1000u);
    EXPECT_EQ(bytes_at(file_now(), 996), 5u);
}

}  // namespace
}  // namespace qvn
