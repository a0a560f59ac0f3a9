// The chosen save opened for the scan (see save_opening.h).
#include "savedata/save_opening.h"

#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"

namespace qvn {

int scanOpenError;

namespace {

// The open save read as host_read_at reads it, for the windowed scan.
SaveReader host_reader(HostFile* file) {
    return {[](void* context, int64_t position, void* buffer, int64_t count) {
                return host_read_at(*static_cast<HostFile*>(context), position, buffer, count);
            },
            [](void*) { return host_io_error(); }, file};
}

}  // namespace

int scan_open_save(HostFile file, int64_t size, HostScanFn scanFile, int* error) {
    int count = scanFile(
        file, [](const unsigned char* data, int64_t bytes) { return scan_buffer(data, bytes); }, error);
    if (count < 0 && *error == kErrorCannotMap) {
        SaveReader reader = host_reader(&file);
        count = scan_in_windows(reader, size, kEditorWindows, error);
    }
    return count;
}

int scan_characters(int entry) {
    characters.count = 0;
    characters.leftOut = 0;
    scanOpenError = 0;
    close_open_save();
    const char* hostName = (entry >= 0 && entry < saveNames.count) ? saveNames.hostNames[entry] : "";
    HostFile file = host_open_save(saveFolderPath, hostName, &scanOpenError);
    if (!is_open(file)) return kScanOpenFailed;
    openSave = file;
    // Characters stored where no signed 32-bit position reaches would be
    // claimed absent: such a save is not opened at all.
    int64_t size = host_file_size(file);
    if (size > kLargestSave) {
        scanOpenError = kErrorSaveTooLarge;
        close_open_save();
        return kScanOpenFailed;
    }
    int count = scan_open_save(file, size, host_scan_file, &scanOpenError);
    if (count < 0) {  // not mapped, or not read to its end: not "no characters", and nothing found counts
        characters.count = 0;
        close_open_save();
        return kScanOpenFailed;
    }
    return count;
}

}  // namespace qvn
