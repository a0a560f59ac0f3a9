// An open save with one character and the field list of "Statistics" shown,
// as the stored-value and edit tests need it: the edit operations then work
// on "ST" of that character, 1669 bytes before its anchor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/common/savedata_files.h"

namespace qvn::test {

// Writes `bytes` as "slot.sav" in `folder` and opens it as the open save
// (false when that fails); one character, "Robin", with `anchor`; the field
// list of the first category with its first field selected. Returns the
// save's path in *path.
bool open_field_list_save(const TempFolder& folder, const std::vector<unsigned char>& bytes, int32_t anchor,
                          std::string* path);

// A file of `size` bytes of a recognisable pattern, opened as the open
// save, with one character whose anchor is `anchor`, on the field list of
// "Statistics" with "ST" selected; closed after the test.
class FieldListSaveTest : public ::testing::Test {
protected:
    using Bytes = std::vector<unsigned char>;

    void open_save(int64_t size, int32_t anchor);
    void TearDown() override;
    // Writes `value` at `position` of the file and of original_.
    void store(int64_t position, uint32_t value);
    Bytes file_now() const { return read_bytes(path_); }
    // The four bytes at `p` of `b` as a little-endian value.
    static uint32_t bytes_at(const Bytes& b, int64_t p);

    TempFolder folder_;
    std::string path_;
    Bytes original_;  // the file's bytes, as the test has written them
};

}  // namespace qvn::test
