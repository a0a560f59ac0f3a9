// Resolving a DOS-form path on Windows. The file system itself takes '\' and
// drive letters and ignores letter case, so all that is left is the text's
// encoding: a configuration file written as UTF-8 is read as UTF-8 (its
// byte-order mark, if any, is dropped with the file's reading on every
// host), anything else in the ANSI code page, as Notepad of older Windows
// versions writes it.
#include <windows.h>

#include <cstring>

#include "host/files.h"
#include "host/windows/wide_path.h"
#include "host/windows/wide_text.h"

namespace qvn {

bool host_resolve_path(const char* dosPath, char* out, int capacity) {
    if (capacity < 1) return false;
    out[0] = 0;
    if (is_utf8_text(dosPath)) {
        size_t length = std::strlen(dosPath);
        if (length >= static_cast<size_t>(capacity)) return false;
        std::memcpy(out, dosPath, length + 1);
        return true;
    }
    wchar_t wide[kWidePathSize];
    int units = MultiByteToWideChar(CP_ACP, 0, dosPath, -1, wide, kWidePathSize);
    if (units <= 0) return false;
    return wide_to_utf8(wide, out, capacity) < capacity;
}

bool wide_host_path(const char* dosPath, const char* name, wchar_t* out, int capacity) {
    char path[kWidePathSize * 3];
    if (!host_resolve_path(dosPath, path, sizeof path)) return false;
    if (name != nullptr) {
        size_t folder = std::strlen(path);
        bool separator = folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/' &&
                         !(folder == 2 && path[1] == ':');
        size_t length = std::strlen(name);
        if (folder + (separator ? 1 : 0) + length >= sizeof path) return false;
        if (separator) path[folder++] = '\\';
        std::memcpy(path + folder, name, length + 1);
    }
    int units = utf8_to_wide(path, out, capacity);
    return units >= 0 && units < capacity;
}

}  // namespace qvn
