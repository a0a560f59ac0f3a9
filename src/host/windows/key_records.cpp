// From a console key record to the byte the keyboard interrupt takes.
#include "host/windows/key_records.h"

#include <windows.h>

namespace qvn {

namespace {

struct VirtualKeyCode {
    uint16_t virtualKey;
    uint8_t scanCode;
};

// The editor's keys by virtual-key code, for records without a scan code.
constexpr VirtualKeyCode kVirtualKeys[] = {
    {VK_ESCAPE, 0x01},   {VK_OEM_MINUS, 0x0C}, {VK_OEM_PLUS, 0x0D}, {VK_OEM_4, 0x1A},
    {VK_OEM_6, 0x1B},    {VK_RETURN, 0x1C},    {VK_HOME, 0x47},     {VK_NUMPAD7, 0x47},
    {VK_UP, 0x48},       {VK_NUMPAD8, 0x48},   {VK_PRIOR, 0x49},    {VK_NUMPAD9, 0x49},
    {VK_SUBTRACT, 0x4A}, {VK_LEFT, 0x4B},      {VK_NUMPAD4, 0x4B},  {VK_RIGHT, 0x4D},
    {VK_NUMPAD6, 0x4D},  {VK_ADD, 0x4E},       {VK_END, 0x4F},      {VK_NUMPAD1, 0x4F},
    {VK_DOWN, 0x50},     {VK_NUMPAD2, 0x50},   {VK_NEXT, 0x51},     {VK_NUMPAD3, 0x51},
};

int code_of_virtual_key(uint16_t virtualKey) {
    for (const VirtualKeyCode& k : kVirtualKeys) {
        if (k.virtualKey == virtualKey) return k.scanCode;
    }
    return -1;
}

}  // namespace

int key_record_byte(uint16_t scanCode, uint16_t virtualKey, bool keyDown) {
    // Some sources put the 0xE0 prefix of an enhanced key in the high byte.
    int code = scanCode & 0xFF;
    if (code == 0) code = code_of_virtual_key(virtualKey);
    if (code <= 0 || code > 0x7F) return -1;
    return keyDown ? code : (code | 0x80);
}

}  // namespace qvn
