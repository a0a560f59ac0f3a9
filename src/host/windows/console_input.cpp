// The console's input, in the order a key meets it: the record made a byte,
// the byte queued for the keyboard interrupt, and the main loop's wait that
// reads the records.
#include "host/windows/console_input.h"

#include "console/key_queue.h"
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

// The editor's keys by virtual-key code, for records without a scan code;
// the keypad's digits are the keys they share a make code with.
constexpr VirtualKeyCode kVirtualKeys[] = {
    {VK_ESCAPE, kKeyEscape},
    {VK_OEM_MINUS, kKeyMinus},
    {VK_OEM_PLUS, kKeyEquals},
    {VK_OEM_4, kKeyLeftBracket},
    {VK_OEM_6, kKeyRightBracket},
    {VK_RETURN, kKeyEnter},
    {VK_HOME, kKeyHome},
    {VK_NUMPAD7, kKeyHome},
    {VK_UP, kKeyUp},
    {VK_NUMPAD8, kKeyUp},
    {VK_PRIOR, kKeyPageUp},
    {VK_NUMPAD9, kKeyPageUp},
    {VK_SUBTRACT, kKeyKeypadMinus},
    {VK_LEFT, kKeyLeft},
    {VK_NUMPAD4, kKeyLeft},
    {VK_RIGHT, kKeyRight},
    {VK_NUMPAD6, kKeyRight},
    {VK_ADD, kKeyKeypadPlus},
    {VK_END, kKeyEnd},
    {VK_NUMPAD1, kKeyEnd},
    {VK_DOWN, kKeyDown},
    {VK_NUMPAD2, kKeyDown},
    {VK_NEXT, kKeyPageDown},
    {VK_NUMPAD3, kKeyPageDown},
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

// ---- Input records queued for the keyboard interrupt.

bool queue_input_record(KeyQueue& queue, HeldKeys& keys, const INPUT_RECORD& record) {
    switch (record.EventType) {
        case KEY_EVENT: {
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            int byte = key_record_byte(key.wVirtualScanCode, key.wVirtualKeyCode, key.bKeyDown != 0);
            if (byte < 0) return false;
            keys.held[byte & 0x7F] = (byte & 0x80) == 0;
            push_key_byte(queue, static_cast<uint8_t>(byte));
            return false;
        }
        case FOCUS_EVENT:
            if (record.Event.FocusEvent.bSetFocus) return false;
            for (int code = 0; code < 128; ++code) {
                if (!keys.held[code]) continue;
                keys.held[code] = false;
                push_key_byte(queue, static_cast<uint8_t>(code | 0x80));
            }
            return false;
        case WINDOW_BUFFER_SIZE_EVENT: windowsConsole.redrawAll.store(true); return true;
        default: return false;
    }
}

// ---- The main loop's wait for keys: the main thread sleeps in
// WaitForSingleObject on the console's input until records come, so an idle
// editor costs nothing, and takes as many as the queue has room for.

namespace {

HeldKeys heldKeys;

// Records taken at a time: each gives at most one byte, a lost focus the
// releases of all keys.
constexpr DWORD kRecordsPerRead = 64;
static_assert(kRecordsPerRead + 128 <= kKeyQueueSize, "a read always fits the empty queue");

// The console went away (the window was closed): the end a closed terminal
// gives, with the save flushed first.
[[noreturn]] void console_lost() {
    flush_open_save();
    restore_console();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void host_wait_for_keys(KeyQueue& queue) {
    if (windowsConsole.input == nullptr) return;
    INPUT_RECORD records[kRecordsPerRead];
    while (key_queue_empty(queue)) {
        if (WaitForSingleObject(windowsConsole.input, INFINITE) != WAIT_OBJECT_0) console_lost();
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(windowsConsole.input, &count)) console_lost();
        if (count == 0) continue;
        if (!ReadConsoleInputW(windowsConsole.input, records, kRecordsPerRead, &count)) console_lost();
        bool redraw = false;
        for (DWORD i = 0; i < count; ++i) redraw = queue_input_record(queue, heldKeys, records[i]) || redraw;
        if (redraw) return;
    }
}

}  // namespace qvn
