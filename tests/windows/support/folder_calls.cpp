// The test folders' calls on Windows, in wide characters so that any name
// works. See folder_calls.h.
#include "support/common/folder_calls.h"

#include <windows.h>

#include "windows/support/windows_support.h"

namespace qvn::test {

namespace {

// Makes, opens and removes the test folders with wide-character Windows calls, turning UTF-8 paths
// into wide ones on the way in and back on the way out. Removal goes depth first, because
// RemoveDirectoryW takes only an empty folder.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Without this, "." would recurse into the same folder for ever and ".." would delete
            // its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            // DeleteFileW fails on a read-only file, so the attribute is cleared first.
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

std::string make_temp_folder() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0) return "";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"qvn_test_%lu_%u", GetCurrentProcessId(), GetTickCount() + attempt);
        std::wstring folder = std::wstring(base) + name;
        // Creation fails if the name is taken, so a folder returned here is new; otherwise the
        // next attempt changes the number.
        if (CreateDirectoryW(folder.c_str(), nullptr)) return utf8(folder);
    }
    return "";
}

void remove_folder_tree(const std::string& path) { remove_tree(wide(path)); }

void make_folder(const std::string& path) { CreateDirectoryW(wide(path).c_str(), nullptr); }

std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

}  // namespace qvn::test
