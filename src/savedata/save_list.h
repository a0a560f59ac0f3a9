// The save-folder listing: the configuration file, the save folder, the
// save-name table in display order and the full path of a chosen save.
#pragma once

#include <cstdint>

namespace qvn {

constexpr int kSaveSlots = 255;     // most saves listed
constexpr int kSaveNameSize = 64;   // bytes of a slot, terminator included
constexpr int kHostNameSize = 256;  // the host's real name of a save, terminator included
constexpr int kPathSize = 256;      // full save path, terminator included
constexpr int kInstallPathSize = 256;
constexpr const char kSaveFolderSuffix[] = "\\core\\user\\save\\";
constexpr const char kConfigFileName[] = "qvn_edit.cfg";
constexpr int64_t kConfigReadLimit = 1 << 20;  // far more than any path with its line ends

// Slot i is entry i of the save list. The host's real name travels with
// each slot, so the file opened is the one that was listed.
struct SaveNameTable {
    char names[kSaveSlots][kSaveNameSize];
    char hostNames[kSaveSlots][kHostNameSize];
    int count;
    // Saves the listing found but the table has no room for, by reason.
    int leftOutPathTooLong;  // full save path longer than 255 characters
    int leftOutNameTooLong;  // name of 64 bytes or more
    int leftOutTableFull;    // after the 255th
};

extern SaveNameTable saveNames;
extern char installPath[kInstallPathSize];
extern char saveFolderPath[kInstallPathSize + sizeof kSaveFolderSuffix];

// Reads "qvn_edit.cfg" of the current folder into installPath (a UTF-8
// byte-order mark at its start, CR, LF and zero bytes dropped, cut at the
// buffer's end; a missing file reads as empty) and forms saveFolderPath.
// Reading stops once the buffer is full, and after the first
// kConfigReadLimit bytes. Returns installPath; configError tells how the
// reading went.
const char* read_install_path();

// 0 when "qvn_edit.cfg" was read, else the host's error code of its opening
// or reading (ENOENT: there is no such file), for the lines after the
// directory-error screen.
extern int configError;

// Lists the save folder into saveNames. False when the folder cannot be opened.
bool list_saves(const char* folderPath);

// Whether name a must come after name b.
bool compare_names(const char* a, const char* b);

// Bubble-sorts slots 0 to count - 1, moving each host name with its slot.
void sort_save_names(int count);

// The full save path of entry i (folder path + name), in a buffer of
// kPathSize bytes that the next call overwrites. Nothing in the editor calls
// it: the scan opens the save by the folder path and saveNames.hostNames[i],
// as the name the list shows may differ from the host's. It stays as the
// form of the path that the length rule of list_saves speaks of (every
// listed save's path fits kPathSize), and the listing's tests check that
// rule with it.
const char* save_file_path(int entry);

}  // namespace qvn
