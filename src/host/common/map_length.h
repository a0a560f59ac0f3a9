// The rule before a whole file is mapped, the same on every host: how many
// bytes host_map_file maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/files.h"

namespace qvn {

// Clears *size and *error and returns the file's length: 0 for an empty
// file, or with *error set to `tooLarge` for a file larger than memory can
// address (nothing to map either way); -1 when its size cannot be had, and
// the caller sets *error from the host's last error.
inline int64_t length_to_map(HostFile f, int64_t* size, int* error, int tooLarge) {
    *size = 0;
    *error = 0;
    int64_t length = host_file_size(f);
    if (length > 0 && static_cast<uint64_t>(length) > SIZE_MAX) {
        *error = tooLarge;
        return 0;
    }
    return length;
}

}  // namespace qvn
