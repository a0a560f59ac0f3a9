// The save-name table set up for the saved-game data tests.
#include "support/common/savedata_files.h"

#include <cstdio>

#include "savedata/save_list.h"

namespace qvn::test {

void use_single_save(const std::string& folder, const std::string& hostName) {
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    std::snprintf(saveNames.names[0], kSaveNameSize, "%s", hostName.c_str());
    std::snprintf(saveNames.hostNames[0], kHostNameSize, "%s", hostName.c_str());
    saveNames.count = 1;
}

}  // namespace qvn::test
