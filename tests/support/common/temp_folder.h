// A temporary folder for tests, with the files below it written and read
// whole; removed, with everything in it, when the object goes.
#pragma once

#include <string>
#include <vector>

namespace qvn::test {

// A fresh folder among the temporary files (folder_calls.h).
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
    // Writes a file below the folder, making its parent folders.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
};

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_bytes(const std::string& path);

}  // namespace qvn::test
