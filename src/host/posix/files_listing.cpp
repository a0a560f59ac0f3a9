// Listing a folder: every entry readdir delivers, in its order, with the name
// reported in code page 437 and a plain short upper-case name lowered, and
// the host's real name beside it so the listed file is the one opened.
#include <dirent.h>

#include "host/common/cp437.h"
#include "host/common/short_name.h"
#include "host/files.h"

namespace qvn {

namespace {

constexpr int kHostPathSize = 4096;
constexpr int kReportedNameSize = 256;  // a host name has at most 255 bytes

}  // namespace

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    char path[kHostPathSize];
    if (!host_resolve_path(folderDosPath, path, kHostPathSize)) return false;
    DIR* dir = opendir(path);  // an empty path names no folder
    if (dir == nullptr) return false;
    while (struct dirent* e = readdir(dir)) {
        // Each character becomes at most one byte, so the name always fits.
        char reported[kReportedNameSize];
        utf8_to_cp437(e->d_name, reported, kReportedNameSize);
        lower_plain_short_name(reported);
        entry(reported, e->d_name, context);
    }
    closedir(dir);
    return true;
}

}  // namespace qvn
