// Test helpers for the saved-game data: real temporary folders and files,
// and a save put into the save-name table so scan_characters can open it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "savedata/save_list.h"

namespace qvn::testing {

// A fresh folder under $TMPDIR (mkdtemp), removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Creates the sub-folders of `relative` (a/b/c).
    void make_folders(const std::string& relative) const;

private:
    std::string path_;
};

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_bytes(const std::string& path);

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

}  // namespace qvn::testing
