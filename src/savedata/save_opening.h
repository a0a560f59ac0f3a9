// The chosen save opened for the scan: opened for reading and writing as the
// open save file, refused when larger than its positions reach, scanned
// through the host (mapped, or read in windows where the host maps no
// files), and closed again when it cannot be scanned.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace qvn {

// Result of scan_characters when the save cannot be opened for reading and
// writing, or cannot be mapped or read for the scan, also when it is cut
// short while it is scanned, or is larger than kLargestSave (it is then
// closed again); scanOpenError then holds the host's error code, or
// kErrorSaveTooLarge (host/files.h).
constexpr int kScanOpenFailed = -1;
extern int scanOpenError;

// Opens save entry `entry` as the open save file, fills `characters` and
// returns the character count, or kScanOpenFailed.
int scan_characters(int entry);

// The scan of the open save `file` of `size` bytes (as host_file_size told
// it) through `scanFile`, the host's host_scan_file: on the mapping it
// gives, or, when it answers kErrorCannotMap, in windows read through
// host_read_at. The count, or -1 with *error set. The host's call is a
// parameter so that a test can be a host that maps nothing.
using HostScanFn = int (*)(HostFile f, FileScanFn scan, int* error);
int scan_open_save(HostFile file, int64_t size, HostScanFn scanFile, int* error);

}  // namespace qvn
