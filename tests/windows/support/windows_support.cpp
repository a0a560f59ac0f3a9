// UTF-8 and wide paths, and key records, for the Windows tests.
#include "windows/support/windows_support.h"

namespace qvn::test {

// Converts paths between UTF-8 and UTF-16 and builds console key records for the tests.
std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    // The length -1 makes n count the closing zero: "ab" gives 3, and out gets 2 characters. A
    // failed conversion gives 0 and so an empty string.
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    return out;
}

std::string utf8(const std::wstring& wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

INPUT_RECORD key_record(uint16_t scanCode, uint16_t virtualKey, bool down, DWORD controlKeys) {
    // Zeroing the record leaves its character field at 0, so a test gets only the codes it passed.
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualScanCode = scanCode;
    r.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    r.Event.KeyEvent.dwControlKeyState = controlKeys;
    return r;
}

}  // namespace qvn::test
