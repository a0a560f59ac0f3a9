// Listing a folder on Windows: every entry FindFirstFileW/FindNextFileW
// delivers, in their order, with the name reported in code page 437 ('?'
// where it has no form) and a plain short upper-case name lowered, and the
// real name beside it in UTF-8 so the listed file is the one opened.
#include <windows.h>

#include <cstring>

#include "host/common/short_name.h"
#include "host/files.h"
#include "host/windows/wide_path.h"
#include "host/windows/wide_text.h"

namespace qvn {

namespace {

constexpr int kNameUnits = MAX_PATH;         // WIN32_FIND_DATAW.cFileName
constexpr int kHostNameBytes = kNameUnits * 3;  // each unit at most three UTF-8 bytes

// The folder's search pattern: the folder followed by "*".
bool search_pattern(const char* folderDosPath, wchar_t* out, int capacity) {
    if (!wide_host_path(folderDosPath, nullptr, out, capacity)) return false;
    int length = static_cast<int>(wcslen(out));
    bool separator = length > 0 && out[length - 1] != L'\\' && out[length - 1] != L'/' &&
                     !(length == 2 && out[1] == L':');
    if (length + (separator ? 2 : 1) >= capacity) return false;
    if (separator) out[length++] = L'\\';
    out[length++] = L'*';
    out[length] = 0;
    return true;
}

}  // namespace

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    wchar_t pattern[kWidePathSize];
    if (!search_pattern(folderDosPath, pattern, kWidePathSize)) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder without a single entry (a drive's empty root) is still a
        // folder that could be listed.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        pattern[wcslen(pattern) - 1] = 0;
        DWORD attributes = GetFileAttributesW(pattern);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    do {
        char reported[kNameUnits + 1];
        char hostName[kHostNameBytes + 1];
        wide_to_cp437(found.cFileName, reported, sizeof reported);
        lower_plain_short_name(reported);
        wide_to_utf8(found.cFileName, hostName, sizeof hostName);
        entry(reported, hostName, context);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

}  // namespace qvn
