// The operating system's calls behind the test folders and files: this
// file's .cpp for POSIX, and the Windows tests' own folder_calls.cpp (wide
// character calls, so that any name works) in its place there.
#pragma once

#include <cstdio>
#include <string>

namespace qvn::test {

// A fresh, empty folder among the temporary files; "" when none can be made.
std::string make_temp_folder();
// Removes `path` and everything in it, read-only entries included; a link
// is removed, never followed.
void remove_folder_tree(const std::string& path);
// Makes the folder `path` (its parent exists); nothing when it exists.
void make_folder(const std::string& path);
// fopen of a UTF-8 path.
std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace qvn::test
