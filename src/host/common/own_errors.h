// The texts of the editor's own error codes (files.h), the same on every host.
#pragma once

#include "host/files.h"

namespace qvn {

// The text of one of the editor's own error codes, or nullptr for a host's.
inline const char* own_error_text(int error) {
    switch (error) {
        case kErrorSaveInUse: return "Another program is editing this save.";
        case kErrorSaveTooLarge: return "It is larger than 2 GiB, more than the editor can address.";
        case kErrorCannotMap: return "It could not be mapped into memory.";
        default: return nullptr;
    }
}

}  // namespace qvn
