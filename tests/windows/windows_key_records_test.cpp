// Console key records as keyboard bytes: scan codes are set-1 make codes,
// cursor-block keys share their keypad twin's code, releases set bit 7; and
// the reader's handling of key, focus and resize records.
#include <gtest/gtest.h>

#include <windows.h>

#include "console/key_state.h"
#include "host/windows/console_process.h"
#include "host/windows/console_input.h"
#include "support/windows_support.h"

namespace qvn {
namespace {

using testing::key_record;

struct RecordCase {
    const char* what;
    uint16_t scanCode;
    uint16_t virtualKey;
    bool keyDown;
    int byte;
};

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
        EXPECT_EQ(key_record_byte(c.scanCode, c.virtualKey, c.keyDown), c.byte) << c.what;
    }
}

INPUT_RECORD focus_record(bool gained) {
    INPUT_RECORD r{};
    r.EventType = FOCUS_EVENT;
    r.Event.FocusEvent.bSetFocus = gained ? TRUE : FALSE;
    return r;
}

class WindowsKeyReader : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& key : keyState.keys) key.store(0);
    }
    HeldKeys reader{};
};

TEST_F(WindowsKeyReader, CursorBlockUpSetsAndClearsTheKeypadEntry) {
    handle_input_record(reader, key_record(0x48, VK_UP, true, ENHANCED_KEY));
    EXPECT_EQ(keyState.keys[kKeyUp].load(), 1u);
    handle_input_record(reader, key_record(0x48, VK_UP, false, ENHANCED_KEY));
    EXPECT_EQ(keyState.keys[kKeyUp].load(), 0u);
    EXPECT_EQ(keyState.keys[96].load(), 0u);
}

TEST_F(WindowsKeyReader, RepeatedPressesKeepAKeyHeldUntilItsOneRelease) {
    for (int i = 0; i < 5; ++i) handle_input_record(reader, key_record(0x4D, VK_RIGHT, true, 0));
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 1u);
    handle_input_record(reader, key_record(0x4D, VK_RIGHT, false, 0));
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u);
}

TEST_F(WindowsKeyReader, TwoKeysHeldAtOnceAreReleasedOneByOne) {
    handle_input_record(reader, key_record(0x1C, VK_RETURN, true, 0));
    handle_input_record(reader, key_record(0x4A, VK_SUBTRACT, true, 0));
    handle_input_record(reader, key_record(0x1C, VK_RETURN, false, 0));
    EXPECT_EQ(keyState.keys[kKeyEnter].load(), 0u);
    EXPECT_EQ(keyState.keys[kKeyKeypadMinus].load(), 1u);
}

TEST_F(WindowsKeyReader, LosingTheFocusReleasesEveryHeldKey) {
    handle_input_record(reader, key_record(0x4D, VK_RIGHT, true, 0));
    handle_input_record(reader, key_record(0x01, VK_ESCAPE, true, 0));
    handle_input_record(reader, key_record(0x01, VK_ESCAPE, false, 0));
    handle_input_record(reader, key_record(0x50, VK_DOWN, true, ENHANCED_KEY));
    handle_input_record(reader, focus_record(true));
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 1u) << "gaining the focus releases nothing";
    uint32_t before = keyState.changes.load();
    handle_input_record(reader, focus_record(false));
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u);
    EXPECT_EQ(keyState.keys[kKeyDown].load(), 0u);
    EXPECT_EQ(keyState.changes.load() - before, 2u) << "one release for each key still held, no more";
}

TEST_F(WindowsKeyReader, AResizedBufferAsksForAFullRedrawAndWakesTheMainLoop) {
    windowsConsole.redrawAll.store(false);
    uint32_t before = keyState.changes.load();
    INPUT_RECORD r{};
    r.EventType = WINDOW_BUFFER_SIZE_EVENT;
    r.Event.WindowBufferSizeEvent.dwSize = COORD{100, 30};
    handle_input_record(reader, r);
    EXPECT_TRUE(windowsConsole.redrawAll.load());
    EXPECT_NE(keyState.changes.load(), before);
    for (int code = 0; code < kKeyCount; ++code) EXPECT_EQ(keyState.keys[code].load(), 0u) << code;
}

TEST_F(WindowsKeyReader, MouseAndMenuRecordsChangeNothing) {
    uint32_t before = keyState.changes.load();
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    INPUT_RECORD menu{};
    menu.EventType = MENU_EVENT;
    handle_input_record(reader, mouse);
    handle_input_record(reader, menu);
    EXPECT_EQ(keyState.changes.load(), before);
}

}  // namespace
}  // namespace qvn
