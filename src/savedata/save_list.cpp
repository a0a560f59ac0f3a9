// The save-folder listing: the installation path from "qvn_edit.cfg", the
// ".sav" entries of the save folder, their name order and the full path of
// a chosen save.
#include "savedata/save_list.h"

#include <cerrno>
#include <cstring>

#include "host/files.h"
#include "savedata/bubble_sort.h"

namespace qvn {

SaveNameTable saveNames;
int configError;
char installPath[kInstallPathSize];
char saveFolderPath[kInstallPathSize + sizeof kSaveFolderSuffix];

namespace {

char fullSavePath[kPathSize];
unsigned char configChunk[4096];  // not on the stack: a small `ulimit -s` leaves little

// Appends `text` to the zero-terminated `buffer` of `capacity` bytes, cutting
// at the buffer's end.
void append_cut(char* buffer, int capacity, const char* text) {
    int length = static_cast<int>(std::strlen(buffer));
    while (*text != 0 && length < capacity - 1) buffer[length++] = *text++;
    buffer[length] = 0;
}

}  // namespace

const char* read_install_path() {
    installPath[0] = 0;
    HostFile config = host_open_read(kConfigFileName, &configError);
    if (is_open(config)) {
        // Every byte but CR, LF and zero is kept; the path is cut at the
        // buffer's end, so what was tried can still be shown.
        // A file of nothing but dropped bytes (a gigabyte of zeros) is not
        // read to its end: past kConfigReadLimit no configuration is left.
        int length = 0;
        unsigned char* chunk = configChunk;
        int64_t position = 0;
        while (length < kInstallPathSize - 1 && position < kConfigReadLimit) {  // once full, nothing more can be kept
            int64_t got = host_read_at(config, position, chunk, sizeof configChunk);
            if (got < 0) configError = EIO;
            if (got <= 0) break;
            // A byte-order mark, as some editors put before UTF-8 text, is no part of the path.
            int64_t first = (position == 0 && got >= 3 && std::memcmp(chunk, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
            position += got;
            for (int64_t i = first; i < got; ++i) {
                unsigned char b = chunk[i];
                if (b == 13 || b == 10 || b == 0) continue;
                if (length < kInstallPathSize - 1) installPath[length++] = static_cast<char>(b);
            }
        }
        installPath[length] = 0;
        host_close(config);
    }
    saveFolderPath[0] = 0;
    append_cut(saveFolderPath, sizeof saveFolderPath, installPath);
    append_cut(saveFolderPath, sizeof saveFolderPath, kSaveFolderSuffix);
    return installPath;
}

namespace {

bool ends_in_sav(const char* name, size_t length) {
    return length >= 4 && std::memcmp(name + length - 4, ".sav", 4) == 0;
}

void take_entry(const char* reportedName, const char* hostName, void* context) {
    const char* folderPath = static_cast<const char*>(context);
    size_t length = std::strlen(reportedName);
    if (!ends_in_sav(reportedName, length)) return;
    // Entries the tables have no room for are left out, and counted by
    // reason for the note under the list: a full save path of more than 255
    // characters, a name of 64 bytes or more, and every save past the 255th.
    size_t hostLength = std::strlen(hostName);
    if (std::strlen(folderPath) + length >= static_cast<size_t>(kPathSize)) {
        ++saveNames.leftOutPathTooLong;
        return;
    }
    if (length >= static_cast<size_t>(kSaveNameSize) || hostLength >= static_cast<size_t>(kHostNameSize)) {
        ++saveNames.leftOutNameTooLong;
        return;
    }
    if (saveNames.count >= kSaveSlots) {
        ++saveNames.leftOutTableFull;
        return;
    }
    std::memcpy(saveNames.names[saveNames.count], reportedName, length + 1);
    std::memcpy(saveNames.hostNames[saveNames.count], hostName, hostLength + 1);
    ++saveNames.count;
}

}  // namespace

bool list_saves(const char* folderPath) {
    saveNames.count = 0;
    saveNames.leftOutPathTooLong = 0;
    saveNames.leftOutNameTooLong = 0;
    saveNames.leftOutTableFull = 0;
    return host_list_folder(folderPath, take_entry, const_cast<char*>(folderPath));
}

bool compare_names(const char* a, const char* b) {
    size_t m = std::strlen(a);
    size_t n = std::strlen(b);
    if (n < m) m = n;
    for (size_t j = 0; j < m; ++j) {
        unsigned char x = static_cast<unsigned char>(a[j]);
        unsigned char y = static_cast<unsigned char>(b[j]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        // Signed 8-bit order: 0x80 to 0xFF come before 0x00 to 0x7F.
        int8_t sx = static_cast<int8_t>(x);
        int8_t sy = static_cast<int8_t>(y);
        if (sx != sy) return sx > sy;
    }
    return false;
}

void sort_save_names(int count) { bubble_sort_names(count, saveNames.names, saveNames.hostNames); }

const char* save_file_path(int entry) {
    fullSavePath[0] = 0;
    append_cut(fullSavePath, kPathSize, saveFolderPath);
    if (entry >= 0 && entry < saveNames.count) append_cut(fullSavePath, kPathSize, saveNames.names[entry]);
    return fullSavePath;
}

}  // namespace qvn
