// Test helpers of the Windows tests: UTF-8 paths as Windows' wide paths, and
// console key records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qvn::test {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// A KEY_EVENT record as the console gives it for one press or release.
INPUT_RECORD key_record(uint16_t scanCode, uint16_t virtualKey, bool down, DWORD controlKeys = 0);

}  // namespace qvn::test
