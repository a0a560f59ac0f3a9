// Folder snapshots for the reliability tests. See save_snapshot.h.
#include "support/posix/save_snapshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "savegen/little_endian.h"

namespace qvn::test {

namespace fs = std::filesystem;

FolderSnapshot snapshot_folder(const std::string& folder) {
    FolderSnapshot snapshot;
    std::error_code error;
    // An unreadable or missing folder makes the iterator equal to the end, so the snapshot comes
    // back empty instead of an exception being thrown.
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) break;
        // is_regular_file follows links, so a link to a file passes it and needs the separate
        // is_symlink test.
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Keys are relative to the folder, so snapshots of two different folders can be compared.
        snapshot.files[fs::relative(it->path(), folder).string()] = bytes.str();
    }
    return snapshot;
}

::testing::AssertionResult same_files(const FolderSnapshot& expected, const FolderSnapshot& actual) {
    // This pass finds lost and changed files; names found only in `actual` are left to the loop
    // below.
    for (const auto& [name, bytes] : expected.files) {
        auto it = actual.files.find(name);
        if (it == actual.files.end()) return ::testing::AssertionFailure() << name << " is gone";
        const std::string& now = it->second;
        if (now.size() != bytes.size()) {
            return ::testing::AssertionFailure() << name << " was " << bytes.size() << " bytes, is " << now.size();
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != now[i]) {
                char detail[96];
                // Without the casts a byte such as 0x80 could be sign-extended and print as
                // FFFFFF80.
                std::snprintf(detail, sizeof detail, " differs at byte %zu: %02X, expected %02X", i,
                              static_cast<unsigned char>(now[i]), static_cast<unsigned char>(bytes[i]));
                return ::testing::AssertionFailure() << name << detail;
            }
        }
    }
    for (const auto& entry : actual.files) {
        if (expected.files.count(entry.first) == 0) {
            return ::testing::AssertionFailure() << entry.first << " appeared";
        }
    }
    return ::testing::AssertionSuccess();
}

void put_value(FolderSnapshot& snapshot, const std::string& name, int64_t position, uint32_t value) {
    std::string& bytes = snapshot.files.at(name);
    // at() throws before anything is stored: in a 10-byte file position 6 passes (6 + 3 = 9), 7
    // throws.
    bytes.at(static_cast<size_t>(position + 3));  // all four bytes lie in the file
    store_le32(&bytes.at(static_cast<size_t>(position)), value);
}

}  // namespace qvn::test
