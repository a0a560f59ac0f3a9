// An open save with one character and the field list of "Statistics" shown,
// as the stored-value tests need it: the edit operations then work on "ST"
// of that character, 1669 bytes before its anchor.
#pragma once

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

}  // namespace qvn::test
