// Temporary folders and files for the saved-game data tests, on Windows:
// the same helpers as the POSIX build's, with wide-character file calls so
// that any name works.
#include "support/savedata_files.h"

#include <windows.h>

#include <cstdio>

#include "savedata/save_list.h"
#include "support/windows_support.h"

namespace qvn::testing {

namespace {

// Gives tests a temporary folder that lasts as long as its TempFolder object, whole-file reads and
// writes by UTF-8 path, and a save list holding a single name. The destructor empties the folder
// depth first, since RemoveDirectoryW takes only an empty one.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

// If no folder can be made, path_ stays empty, and the destructor relies on that.
TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0) return;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"qvn_test_%lu_%u", GetCurrentProcessId(), GetTickCount() + attempt);
        std::wstring folder = std::wstring(base) + name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            path_ = utf8(folder);
            return;
        }
    }
}

TempFolder::~TempFolder() {
    // With an empty path the search would be "\*", the root of the current drive, so the check
    // must stay.
    if (!path_.empty()) remove_tree(wide(path_));
}

std::string TempFolder::file(const std::string& relative) const { return path_ + "/" + relative; }

// Makes each level in turn, as CreateDirectoryW does not create missing parents: "a/b" makes "a",
// then "a/b". A level that exists already fails, and that result is ignored.
void TempFolder::make_folders(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        path += "/" + relative.substr(start, end - start);
        CreateDirectoryW(wide(path).c_str(), nullptr);
        start = end + 1;
    }
}

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = _wfopen(wide(path).c_str(), L"wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes first, so the file is closed even after a short write and an error while flushing
    // also counts as failure.
    return std::fclose(f) == 0 && ok;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = _wfopen(wide(path).c_str(), L"rb");
    // A file that cannot be opened gives the same empty result as an empty file.
    if (f == nullptr) return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

void use_single_save(const std::string& folder, const std::string& hostName) {
    // The folder gets its closing slash here, so callers pass it without one.
    std::snprintf(saveFolderPath, sizeof saveFolderPath, "%s/", folder.c_str());
    std::snprintf(saveNames.names[0], kSaveNameSize, "%s", hostName.c_str());
    std::snprintf(saveNames.hostNames[0], kHostNameSize, "%s", hostName.c_str());
    saveNames.count = 1;
}

}  // namespace qvn::testing
