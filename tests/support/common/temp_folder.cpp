// A temporary folder for tests. See temp_folder.h.
#include "support/common/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/common/folder_calls.h"

namespace qvn::test {

TempFolder::TempFolder() : path_(make_temp_folder()) {}

TempFolder::~TempFolder() {
    // The path is empty when no folder could be made, and then there is nothing to remove.
    if (!path_.empty()) remove_folder_tree(path_);
}

std::string TempFolder::file(const std::string& relative) const { return path_ + "/" + relative; }

// Makes each level in turn, since make_folder needs the parent to exist: "a/b/c" makes a, then
// a/b, then a/b/c. After the last part, start is one past the size, which ends the loop.
void TempFolder::make_folders(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        path += "/" + relative.substr(start, end - start);
        make_folder(path);
        start = end + 1;
    }
}

void TempFolder::write(const std::string& relative, const std::string& bytes) const {
    size_t slash = relative.rfind('/');
    if (slash != std::string::npos) make_folders(relative.substr(0, slash));
    // A file that can't be written ends the whole test program, so no test goes on without its
    // data.
    if (!write_bytes(file(relative), std::vector<unsigned char>(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "cannot write %s\n", file(relative).c_str());
        std::abort();
    }
}

std::string TempFolder::read(const std::string& relative) const {
    // A missing file reads as "", just like an empty one; exists() tells them apart.
    std::vector<unsigned char> bytes = read_bytes(file(relative));
    return std::string(bytes.begin(), bytes.end());
}

bool TempFolder::exists(const std::string& relative) const {
    std::error_code error;
    // Looks at the entry itself and not at a link's target, so a dangling link exists. The error
    // code keeps a failed lookup from throwing; it counts as not existing.
    return std::filesystem::exists(std::filesystem::symlink_status(file(relative), error));
}

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = open_file(path, "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // buffered bytes that could not be written out.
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

}  // namespace qvn::test
