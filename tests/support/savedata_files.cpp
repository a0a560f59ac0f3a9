// Temporary folders and files for the saved-game data tests.
#include "support/savedata_files.h"

#include <cstdio>

#include "savedata/save_list.h"
#include "support/folder_calls.h"

namespace qvn::testing {

// Gives tests real folders and files, and points the program's save tables at them. The destructor
// removes the folder tree, while use_single_save writes the globals saveFolderPath and saveNames,
// which keep their contents after the folder is gone.
TempFolder::TempFolder() : path_(make_temp_folder()) {}

TempFolder::~TempFolder() {
    if (!path_.empty()) remove_folder_tree(path_);
}

std::string TempFolder::file(const std::string& relative) const { return path_ + "/" + relative; }

void TempFolder::make_folders(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    // Makes one level per pass, parents first: a/b/c makes a, then a/b, then a/b/c.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        path += "/" + relative.substr(start, end - start);
        make_folder(path);
        start = end + 1;
    }
}

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = open_file(path, "wb");
    if (f == nullptr) return false;
    // An empty vector skips fwrite but still leaves an empty file.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its own failure also
    // counts, since buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = open_file(path, "rb");
    if (f == nullptr) return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

void use_single_save(const std::string& folder, const std::string& hostName) {
    // The trailing slash lets a file name be appended directly.
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    std::snprintf(saveNames.names[0], kSaveNameSize, "%s", hostName.c_str());
    std::snprintf(saveNames.hostNames[0], kHostNameSize, "%s", hostName.c_str());
    saveNames.count = 1;
}

}  // namespace qvn::testing
