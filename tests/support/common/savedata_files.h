// Test helpers for the saved-game data: real temporary folders and files
// (temp_folder.h), and a save put into the save-name table so
// scan_characters can open it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "savedata/save_list.h"
#include "support/common/temp_folder.h"

namespace qvn::test {

// Makes `folder` the save folder and `hostName` its only save (entry 0).
void use_single_save(const std::string& folder, const std::string& hostName);

// Shows the save list holding `names`, as start-up leaves it.
inline void show_save_names(const std::vector<std::string>& names) {
    saveNames.count = static_cast<int>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::snprintf(saveNames.names[i], kSaveNameSize, "%s", names[i].c_str());
    }
    enter_screen(SaveList, editor.saveListCursor, saveNames.count);
}

}  // namespace qvn::test
