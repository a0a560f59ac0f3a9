// The console host on a real (Wine) console: the input mode, key records
// read by the main loop's wait and played to the key table, Ctrl+Break
// ignored, and the screen drawn into a buffer of our own, only what changed.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "console/screen.h"
#include "host/terminal.h"
#include "host/windows/console_process.h"
#include "windows/support/windows_support.h"

namespace qvn {
namespace {

// The main loop's waits, each playing one event, until the key table entry
// has the value (at most a hundred: the records are in the console already).
bool entry_becomes(int code, uint32_t value) {
    for (int i = 0; i < 100; ++i) {
        if (keyState.keys[code].load() == value) return true;
        wait_for_key_change();
    }
    return keyState.keys[code].load() == value;
}

void type_key(uint16_t scanCode, uint16_t virtualKey, bool down, DWORD controlKeys = 0) {
    INPUT_RECORD r = test::key_record(scanCode, virtualKey, down, controlKeys);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(windowsConsole.input, &r, 1, &written));
    ASSERT_EQ(written, 1u);
}

struct CellRead {
    wchar_t glyph;
    WORD attributes;
};

CellRead read_cell(HANDLE buffer, int column, int row) {
    CHAR_INFO cell{};
    SMALL_RECT area{static_cast<SHORT>(column), static_cast<SHORT>(row), static_cast<SHORT>(column),
                    static_cast<SHORT>(row)};
    ReadConsoleOutputW(buffer, &cell, COORD{1, 1}, COORD{0, 0}, &area);
    return CellRead{cell.Char.UnicodeChar, cell.Attributes};
}

void put_cell(int column, int row, uint8_t character, uint8_t attribute) {
    write_cell(column + 1, row + 1, character, attribute);
}

class WindowsLiveConsole : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DWORD mode = 0;
        GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
        modeBefore = mode;
        host_start_keyboard();
    }
    static DWORD modeBefore;
};

DWORD WindowsLiveConsole::modeBefore;

TEST_F(WindowsLiveConsole, TheInputModeHasNoLineInputEchoOrProcessedInput) {
    ASSERT_TRUE(windowsConsole.started);
    EXPECT_EQ(windowsConsole.savedInputMode, modeBefore);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(windowsConsole.input, &mode));
    EXPECT_EQ(mode & ENABLE_LINE_INPUT, 0u);
    EXPECT_EQ(mode & ENABLE_ECHO_INPUT, 0u);
    EXPECT_EQ(mode & ENABLE_PROCESSED_INPUT, 0u);
    EXPECT_EQ(mode & ENABLE_QUICK_EDIT_MODE, 0u);
    EXPECT_NE(mode & ENABLE_WINDOW_INPUT, 0u);
}

TEST_F(WindowsLiveConsole, KeyRecordsReachTheKeyTableThroughTheWait) {
    type_key(0x4D, VK_RIGHT, true);
    EXPECT_TRUE(entry_becomes(kKeyRight, 1));
    type_key(0x4D, VK_RIGHT, false);
    EXPECT_TRUE(entry_becomes(kKeyRight, 0));

    type_key(0x48, VK_UP, true, ENHANCED_KEY);
    EXPECT_TRUE(entry_becomes(kKeyUp, 1)) << "the cursor block's Up is keypad 8's entry";
    type_key(0x48, VK_UP, false, ENHANCED_KEY);
    EXPECT_TRUE(entry_becomes(kKeyUp, 0));
    EXPECT_EQ(keyState.keys[96].load(), 0u);
}

TEST_F(WindowsLiveConsole, CtrlCIsAKeyAndCtrlBreakDoesNotEndTheProgram) {
    type_key(0x1D, VK_CONTROL, true, LEFT_CTRL_PRESSED);
    type_key(0x2E, 'C', true, LEFT_CTRL_PRESSED);
    EXPECT_TRUE(entry_becomes(0x2E, 1));
    type_key(0x2E, 'C', false, LEFT_CTRL_PRESSED);
    type_key(0x1D, VK_CONTROL, false);
    EXPECT_TRUE(entry_becomes(0x1D, 0));
    EXPECT_TRUE(on_console_event(CTRL_BREAK_EVENT)) << "Ctrl+Break is taken and ignored";
    EXPECT_TRUE(on_console_event(CTRL_C_EVENT));
    EXPECT_FALSE(windowsConsole.inputRestored.load()) << "the console was given back";
    EXPECT_FALSE(windowsConsole.ownLeft.load());
}

TEST_F(WindowsLiveConsole, ThePaintGoesToABufferOfOurOwnAsItIs) {
    set_cursor_shape(CursorShape::Hidden);
    clear_screen();
    put_cell(0, 0, 0xC9, 0x0F);
    put_cell(1, 1, 'S', 0x30);
    put_cell(2, 1, 'x', 0x00);
    put_cell(79, 24, 0xBC, 0x0F);
    host_present(screen);
    ASSERT_TRUE(windowsConsole.ownShown.load());

    CellRead corner = read_cell(windowsConsole.own, 0, 0);
    EXPECT_EQ(corner.glyph, 0x2554);
    EXPECT_EQ(corner.attributes, 0x0F);
    CellRead highlight = read_cell(windowsConsole.own, 1, 1);
    EXPECT_EQ(highlight.glyph, L'S');
    EXPECT_EQ(highlight.attributes, 0x30);
    CellRead hidden = read_cell(windowsConsole.own, 2, 1);
    EXPECT_EQ(hidden.glyph, L' ') << "hidden text is not in the console, so no copy shows it";
    EXPECT_EQ(hidden.attributes, 0x00);
    CellRead last = read_cell(windowsConsole.own, 79, 24);
    EXPECT_EQ(last.glyph, 0x255D);

    // The console shows our buffer: a new handle to the active buffer reads it.
    HANDLE active = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(active, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_cell(active, 0, 0).glyph, 0x2554);
    CloseHandle(active);

    CONSOLE_CURSOR_INFO cursor{};
    ASSERT_TRUE(GetConsoleCursorInfo(windowsConsole.own, &cursor));
    EXPECT_FALSE(cursor.bVisible);
    set_cursor_shape(CursorShape::Normal);
    host_present(screen);
    ASSERT_TRUE(GetConsoleCursorInfo(windowsConsole.own, &cursor));
    EXPECT_TRUE(cursor.bVisible);
    set_cursor_shape(CursorShape::Hidden);
    host_present(screen);
}

TEST_F(WindowsLiveConsole, OnlyTheChangedCellsAreWritten) {
    clear_screen();
    host_present(screen);
    // A mark made behind the renderer's back, on a row the paint leaves alone.
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleOutputCharacterW(windowsConsole.own, L"Z", 1, COORD{5, 10}, &written));
    put_cell(7, 3, 'Q', 0x0F);
    host_present(screen);
    EXPECT_EQ(read_cell(windowsConsole.own, 7, 3).glyph, L'Q');
    EXPECT_EQ(read_cell(windowsConsole.own, 5, 10).glyph, L'Z') << "an unchanged row was written again";

    // After a resize everything is written again.
    windowsConsole.redrawAll.store(true);
    host_present(screen);
    EXPECT_EQ(read_cell(windowsConsole.own, 5, 10).glyph, L' ');
}

// A window smaller than 80 x 24 gets the notice terminals get; once it is
// large again, the resize (the event sets redrawAll) brings the whole
// screen back.
TEST_F(WindowsLiveConsole, ASmallWindowShowsTheNoticeAndAResizeTheScreen) {
    clear_screen();
    put_cell(0, 0, 0xC9, 0x0F);
    put_cell(40, 12, 'M', 0x0F);
    host_present(screen);
    ASSERT_EQ(read_cell(windowsConsole.own, 40, 12).glyph, L'M');

    SMALL_RECT small{0, 0, 39, 9};
    ASSERT_TRUE(SetConsoleWindowInfo(windowsConsole.own, TRUE, &small)) << GetLastError();
    windowsConsole.redrawAll.store(true);
    host_present(screen);
    std::wstring notice;
    for (int x = 0; x < 10; ++x) notice += read_cell(windowsConsole.own, x, 0).glyph;
    EXPECT_EQ(notice, L"Please mak");
    EXPECT_EQ(read_cell(windowsConsole.own, 40, 12).glyph, L' ') << "the screen is not shown under the notice";

    SMALL_RECT whole{0, 0, kScreenColumns - 1, kScreenRows - 1};
    ASSERT_TRUE(SetConsoleWindowInfo(windowsConsole.own, TRUE, &whole)) << GetLastError();
    windowsConsole.redrawAll.store(true);
    host_present(screen);
    EXPECT_EQ(read_cell(windowsConsole.own, 0, 0).glyph, 0x2554);
    EXPECT_EQ(read_cell(windowsConsole.own, 40, 12).glyph, L'M');
}

// A resize record ends the main loop's wait for keys at once, without a
// key, so that the screen is drawn again now rather than at the next key.
TEST_F(WindowsLiveConsole, AResizeEndsTheWaitForKeysAtOnce) {
    FlushConsoleInputBuffer(windowsConsole.input);
    windowsConsole.redrawAll.store(false);
    INPUT_RECORD r{};
    r.EventType = WINDOW_BUFFER_SIZE_EVENT;
    r.Event.WindowBufferSizeEvent.dwSize = COORD{kScreenColumns, kScreenRows};
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(windowsConsole.input, &r, 1, &written));
    KeyQueue queue{};
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        host_wait_for_keys(queue);
        ended.store(true);
    });
    for (int i = 0; i < 300 && !ended.load(); ++i) Sleep(10);
    bool endedByTheResize = ended.load();
    if (!endedByTheResize) type_key(0x39, VK_SPACE, true);  // a key ends the wait that went on
    waiter.join();
    EXPECT_TRUE(endedByTheResize) << "the wait went on after the resize";
    EXPECT_TRUE(windowsConsole.redrawAll.load());
    EXPECT_TRUE(key_queue_empty(queue) || !endedByTheResize);
    FlushConsoleInputBuffer(windowsConsole.input);
}

}  // namespace
}  // namespace qvn
