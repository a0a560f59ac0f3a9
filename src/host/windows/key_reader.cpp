// Console input records to keyboard bytes.
#include "host/windows/key_reader.h"

#include "console/key_state.h"
#include "host/windows/console_host.h"
#include "host/windows/key_records.h"

namespace qvn {

// Keeps reader.held in step with the bytes sent to keyboard_interrupt, so that a loss of focus can
// send the releases still owed.
void handle_input_record(KeyReader& reader, const INPUT_RECORD& record) {
    switch (record.EventType) {
    case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        int byte = key_record_byte(key.wVirtualScanCode, key.wVirtualKeyCode, key.bKeyDown != 0);
        if (byte < 0) return;
        // The low seven bits pick the slot: 0x48 sets held[0x48], and its release 0xC8 clears it.
        reader.held[byte & 0x7F] = (byte & 0x80) == 0;
        keyboard_interrupt(static_cast<uint8_t>(byte));
        return;
    }
    case FOCUS_EVENT:
        if (record.Event.FocusEvent.bSetFocus) return;
        for (int code = 0; code < 128; ++code) {
            if (!reader.held[code]) continue;
            reader.held[code] = false;
            keyboard_interrupt(static_cast<uint8_t>(code | 0x80));
        }
        return;
    case WINDOW_BUFFER_SIZE_EVENT:
        // Stored before the wake, so that a woken waiter already finds the flag set.
        windowsConsole.redrawAll.store(true);
        wake_key_waiters();
        return;
    default:
        return;
    }
}

}  // namespace qvn
