// Paths in DOS form, made into the wide-character paths that
// the Windows file functions take.
#pragma once

namespace qvn {

constexpr int kWidePathSize = 1024;  // wide characters, terminator included

// The host path of `dosPath` (see host_resolve_path) as UTF-16, with
// `name` (UTF-8, may be null) appended after a separator where the folder
// does not end in one. False when it does not fit or cannot be converted.
bool wide_host_path(const char* dosPath, const char* name, wchar_t* out, int capacity);

}  // namespace qvn
