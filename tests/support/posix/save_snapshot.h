// The bytes of every file below a folder, taken before a test runs the
// editor and compared after it: no byte of any save may change except by
// the edits the test made and accepted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace qvn::test {

struct FolderSnapshot {
    std::map<std::string, std::string> files;  // path below the folder -> bytes
};

// Every regular file below `folder`, read whole (folders are walked into,
// other entries left out).
FolderSnapshot snapshot_folder(const std::string& folder);

// The two snapshots hold the same files with the same bytes; otherwise the
// first difference (file, offset) is described.
::testing::AssertionResult same_files(const FolderSnapshot& expected, const FolderSnapshot& actual);

// Stores `value` least significant byte first at `position` of the file
// `name` in the snapshot: the bytes an accepted edit leaves there.
void put_value(FolderSnapshot& snapshot, const std::string& name, int64_t position, uint32_t value);

}  // namespace qvn::test
