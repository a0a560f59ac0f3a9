// Temporary folders and files for the saved-game data tests.
#include "support/savedata_files.h"

#include <ftw.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "savedata/save_list.h"

namespace qvn::testing {

namespace {

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    // chmod follows a link: a link's target, which may lie outside the
    // folder (a device, a system file), is not this folder's to change.
    if (type != FTW_SL && type != FTW_SLN) chmod(path, 0700);
    return ::remove(path);
}

}  // namespace

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/qvn_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempFolder::~TempFolder() {
    if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::file(const std::string& relative) const { return path_ + "/" + relative; }

void TempFolder::make_folders(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        path += "/" + relative.substr(start, end - start);
        mkdir(path.c_str(), 0755);
        start = end + 1;
    }
}

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

void use_single_save(const std::string& folder, const std::string& hostName) {
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    std::snprintf(saveNames.names[0], kSaveNameSize, "%s", hostName.c_str());
    std::snprintf(saveNames.hostNames[0], kHostNameSize, "%s", hostName.c_str());
    saveNames.count = 1;
}

}  // namespace qvn::testing
