// The console's input, in the order a key meets it: the record made a byte,
// the byte played to the keyboard interrupt, and the thread that reads the
// records.
#include "host/windows/console_input.h"

#include "console/key_state.h"
#include "host/terminal.h"
#include "host/windows/console_process.h"

namespace qvn {

// ---- Key records as keyboard bytes.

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

// ---- Input records played to the keyboard interrupt.

void handle_input_record(HeldKeys& keys, const INPUT_RECORD& record) {
    switch (record.EventType) {
    case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        int byte = key_record_byte(key.wVirtualScanCode, key.wVirtualKeyCode, key.bKeyDown != 0);
        if (byte < 0) return;
        keys.held[byte & 0x7F] = (byte & 0x80) == 0;
        keyboard_interrupt(static_cast<uint8_t>(byte));
        return;
    }
    case FOCUS_EVENT:
        if (record.Event.FocusEvent.bSetFocus) return;
        for (int code = 0; code < 128; ++code) {
            if (!keys.held[code]) continue;
            keys.held[code] = false;
            keyboard_interrupt(static_cast<uint8_t>(code | 0x80));
        }
        return;
    case WINDOW_BUFFER_SIZE_EVENT:
        windowsConsole.redrawAll.store(true);
        wake_key_waiters();
        return;
    default:
        return;
    }
}

// ---- The reader thread: it sleeps in WaitForMultipleObjects until input or
// the stop request arrives, so an idle editor costs nothing.

namespace {

HANDLE readerThread;
HANDLE stopReader;

// The console went away under the reader (the window was closed): the end
// a closed terminal gives, with the save flushed first.
[[noreturn]] void console_lost() {
    flush_open_save();
    restore_console();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

DWORD WINAPI read_keys(void*) {
    HeldKeys keys;
    HANDLE waits[2] = {stopReader, windowsConsole.input};
    INPUT_RECORD records[64];
    for (;;) {
        DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return 0;
        if (woken != WAIT_OBJECT_0 + 1) console_lost();
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(windowsConsole.input, &count)) console_lost();
        if (count == 0) continue;
        if (!ReadConsoleInputW(windowsConsole.input, records, 64, &count)) console_lost();
        for (DWORD i = 0; i < count; ++i) handle_input_record(keys, records[i]);
    }
}

}  // namespace

bool start_console_reader() {
    stopReader = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopReader == nullptr) return false;
    readerThread = CreateThread(nullptr, 0, read_keys, nullptr, 0, nullptr);
    if (readerThread != nullptr) return true;
    CloseHandle(stopReader);
    stopReader = nullptr;
    return false;
}

// The console reports every press and release, and the reader plays each
// at once: it holds nothing back, so it needs nothing of the main loop's tests.
void host_key_tested(int, bool) {}
void host_key_table_cleared() {}

void stop_console_reader() {
    if (readerThread == nullptr) return;
    SetEvent(stopReader);
    WaitForSingleObject(readerThread, INFINITE);
    CloseHandle(readerThread);
    readerThread = nullptr;
}

}  // namespace qvn
