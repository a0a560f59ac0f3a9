// The test folders' calls on POSIX. See folder_calls.h.
#include "support/common/folder_calls.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qvn::test {

namespace {

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    // chmod follows a link: a link's target, which may lie outside the
    // folder (a device, a system file), is not this folder's to change.
    if (type != FTW_SL && type != FTW_SLN) chmod(path, 0700);
    return ::remove(path);
}

}  // namespace

std::string make_temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/qvn_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

void remove_folder_tree(const std::string& path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void make_folder(const std::string& path) { mkdir(path.c_str(), 0755); }

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace qvn::test
