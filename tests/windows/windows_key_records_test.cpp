// Console key records as keyboard bytes: scan codes are set-1 make codes,
// cursor-block keys share their keypad twin's code, releases set bit 7; and
// the queueing of key, focus and resize records.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "host/windows/console_input.h"
#include "host/windows/console_process.h"
#include "windows/support/windows_support.h"

namespace qvn {
namespace {

using test::key_record;

// Checks how console key records become keyboard bytes, first the bare conversion by a table of
// cases, then the queueing of whole records. Queueing also keeps a record of held keys, which a
// loss of focus turns into releases. Reading the queue back in a test empties it, so each check
// covers only the bytes queued since the one before. A resize sets a flag in the process-wide
// console state instead of queueing a byte.
struct RecordCase {
    const char* what;
    uint16_t scanCode;
    uint16_t virtualKey;
    bool keyDown;
    int byte;
};

// A release is the press code with bit 7 set: 0x51 gives 0xD1. Only the low byte of the scan code
// counts, so 0xE04D gives 0x4D, and the virtual key decides when the scan code is 0. The result -1
// means no byte: 0xF1 already has bit 7 set and would look like the release of 0x71.
const RecordCase kRecordCases[] = {
    {"Escape pressed", 0x01, VK_ESCAPE, true, 0x01},
    {"Escape released", 0x01, VK_ESCAPE, false, 0x81},
    {"Up of the cursor block", 0x48, VK_UP, true, 0x48},
    {"keypad 8 with Num Lock on", 0x48, VK_NUMPAD8, true, 0x48},
    {"keypad 3 with Num Lock on, released", 0x51, VK_NUMPAD3, false, 0xD1},
    {"keypad Enter", 0x1C, VK_RETURN, true, 0x1C},
    {"minus of the main block", 0x0C, VK_OEM_MINUS, true, 0x0C},
    {"keypad minus", 0x4A, VK_SUBTRACT, true, 0x4A},
    {"equals", 0x0D, VK_OEM_PLUS, true, 0x0D},
    {"keypad plus", 0x4E, VK_ADD, true, 0x4E},
    {"right bracket", 0x1B, VK_OEM_6, true, 0x1B},
    {"a scan code with the 0xE0 prefix in its high byte", 0xE04D, VK_RIGHT, true, 0x4D},
    {"a key the editor does not test keeps its own code", 0x1E, 'A', true, 0x1E},
    {"no scan code: Right by its virtual key", 0, VK_RIGHT, true, 0x4D},
    {"no scan code: Page Down by keypad 3", 0, VK_NUMPAD3, false, 0xD1},
    {"no scan code: left bracket", 0, VK_OEM_4, true, 0x1A},
    {"no scan code and a key the editor has no use for", 0, VK_PACKET, true, -1},
    {"a scan code past the set-1 make codes", 0x00F1, 0, true, -1},
};

TEST(WindowsKeyRecords, EachRecordGivesItsKeyboardByte) {
    for (const RecordCase& c : kRecordCases) {
        // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row by its
        // description.
        EXPECT_EQ(key_record_byte(c.scanCode, c.virtualKey, c.keyDown), c.byte) << c.what;
    }
}

INPUT_RECORD focus_record(bool gained) {
    INPUT_RECORD r{};
    r.EventType = FOCUS_EVENT;
    r.Event.FocusEvent.bSetFocus = gained ? TRUE : FALSE;
    return r;
}

class WindowsKeyQueue : public ::testing::Test {
protected:
    void SetUp() override { clear_key_queue(queue); }

    // What the records queued, oldest first.
    std::vector<int> queued() {
        // Popping empties the queue but leaves the held keys alone, so a test can check the
        // presses and still see their releases later.
        std::vector<int> bytes;
        uint8_t byte;
        while (pop_key_byte(queue, &byte)) bytes.push_back(byte);
        return bytes;
    }
    KeyQueue queue{};
    HeldKeys held{};
};

TEST_F(WindowsKeyQueue, CursorBlockUpQueuesTheKeypadEntrysPressAndRelease) {
    // The enhanced flag adds no prefix byte: the press is 0x48 alone and the release 0x48 + 0x80 =
    // 0xC8.
    queue_input_record(queue, held, key_record(0x48, VK_UP, true, ENHANCED_KEY));
    queue_input_record(queue, held, key_record(0x48, VK_UP, false, ENHANCED_KEY));
    EXPECT_EQ(queued(), (std::vector<int>{0x48, 0xC8}));
}

// A batch of records, as ReadConsoleInputW gives quick taps: every press
// and release queued in order, each played to the table by its own wait.
TEST_F(WindowsKeyQueue, RecordsOfOneBatchAreQueuedInOrder) {
    for (int i = 0; i < 3; ++i) {
        queue_input_record(queue, held, key_record(0x4D, VK_RIGHT, true, 0));
        queue_input_record(queue, held, key_record(0x4D, VK_RIGHT, false, 0));
    }
    // Enter is pressed but not released, so three taps of two bytes and this press make seven;
    // equal taps are not merged.
    queue_input_record(queue, held, key_record(0x1C, VK_RETURN, true, 0));
    EXPECT_EQ(queued(), (std::vector<int>{0x4D, 0xCD, 0x4D, 0xCD, 0x4D, 0xCD, 0x1C}));
}

TEST_F(WindowsKeyQueue, LosingTheFocusReleasesEveryHeldKeyOnce) {
    queue_input_record(queue, held, key_record(0x4D, VK_RIGHT, true, 0));
    queue_input_record(queue, held, key_record(0x01, VK_ESCAPE, true, 0));
    queue_input_record(queue, held, key_record(0x01, VK_ESCAPE, false, 0));
    queue_input_record(queue, held, key_record(0x50, VK_DOWN, true, ENHANCED_KEY));
    queue_input_record(queue, held, focus_record(true));
    EXPECT_EQ(queued(), (std::vector<int>{0x4D, 0x01, 0x81, 0x50})) << "gaining the focus releases nothing";
    // Right and Down are still held, so their releases 0x4D + 0x80 = 0xCD and 0x50 + 0x80 = 0xD0
    // follow. Escape was released before and gets none.
    queue_input_record(queue, held, focus_record(false));
    EXPECT_EQ(queued(), (std::vector<int>{0xCD, 0xD0})) << "one release for each key still held, no more";
    // The first loss cleared the held keys, so a second one finds nothing to release.
    queue_input_record(queue, held, focus_record(false));
    EXPECT_EQ(queued(), std::vector<int>{});
}

TEST_F(WindowsKeyQueue, AResizedBufferAsksForAFullRedraw) {
    // The flag belongs to the whole process and may still be set from elsewhere, so it is cleared
    // to show that this record sets it.
    windowsConsole.redrawAll.store(false);
    INPUT_RECORD r{};
    r.EventType = WINDOW_BUFFER_SIZE_EVENT;
    r.Event.WindowBufferSizeEvent.dwSize = COORD{100, 30};
    // The result is true although no byte is queued, so it must not be taken to mean that a key is
    // waiting.
    EXPECT_TRUE(queue_input_record(queue, held, r));
    EXPECT_TRUE(windowsConsole.redrawAll.load());
    EXPECT_EQ(queued(), std::vector<int>{});
}

TEST_F(WindowsKeyQueue, MouseAndMenuRecordsQueueNothing) {
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    INPUT_RECORD menu{};
    menu.EventType = MENU_EVENT;
    EXPECT_FALSE(queue_input_record(queue, held, mouse));
    EXPECT_FALSE(queue_input_record(queue, held, menu));
    EXPECT_EQ(queued(), std::vector<int>{});
}

}  // namespace
}  // namespace qvn
