// Closing the console window (or logging off) while the editor runs: the
// control handler gives the console back before the system ends the process.
#include <gtest/gtest.h>

#include <windows.h>

#include "console/screen.h"
#include "host/terminal.h"
#include "host/windows/console_process.h"

namespace qvn {
namespace {

// Checks that the close event alone brings back the user's buffer and input mode. The helper opens
// CONOUT$, which names the buffer on display at that moment, and reads its top left cell, or gives
// 0 if it cannot open it. The test puts a different glyph in that cell of each buffer, so the
// glyph tells which one is shown.
wchar_t active_cell_glyph() {
    HANDLE active = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (active == INVALID_HANDLE_VALUE) return 0;
    wchar_t glyph = 0;
    DWORD read = 0;
    ReadConsoleOutputCharacterW(active, &glyph, 1, COORD{0, 0}, &read);
    CloseHandle(active);
    return glyph;
}

TEST(WindowsLiveConsoleClose, ClosingTheWindowGivesTheConsoleBack) {
    // Read before host_start_keyboard, which changes the mode.
    DWORD modeBefore = 0;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &modeBefore));
    host_start_keyboard();
    ASSERT_TRUE(windowsConsole.started);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleOutputCharacterW(windowsConsole.original, L"M", 1, COORD{0, 0}, &written));
    // write_cell counts from 1, so this is console cell 0,0; byte 0xC9 is U+2554 in code page 437.
    write_cell(1, 1, 0xC9, 0x0F);
    host_present(screen);
    ASSERT_EQ(active_cell_glyph(), 0x2554);

    EXPECT_FALSE(on_console_event(CTRL_CLOSE_EVENT)) << "the system's own handling must end the process";
    EXPECT_EQ(active_cell_glyph(), L'M') << "the user's buffer is shown again";
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(windowsConsole.input, &mode));
    EXPECT_EQ(mode, modeBefore);
}

}  // namespace
}  // namespace qvn
