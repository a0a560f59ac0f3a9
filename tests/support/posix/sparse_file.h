// A large file written sparse: `size` bytes of holes, which read as zeros
// and take no disk, with a few texts put at their positions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvn::test {

using PlacedText = std::pair<int64_t, std::string>;  // position, bytes

// Creates or replaces `path`; false when it cannot be written whole.
bool write_sparse_file(const std::string& path, int64_t size, const std::vector<PlacedText>& texts);

}  // namespace qvn::test
