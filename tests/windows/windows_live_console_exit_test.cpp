// The end of a run on a real (Wine) console: message screens go to the
// buffer the user's console showed at start, with no byte acting on the
// console, and stopping the keyboard gives back the input mode and leaves no
// key behind for the shell.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "console/screen.h"
#include "host/terminal.h"
#include "host/windows/console_process.h"
#include "windows/support/windows_support.h"

namespace qvn {
namespace {

// Everything the buffer holds, row after row.
std::wstring buffer_text(HANDLE buffer) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return L"";
    std::wstring text(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    text.resize(read);
    return text;
}

void print_pieces() {
    host_print_message("There was an error reading from the directory:");
    host_print_message("\n\n");
    host_print_message("C:\\Qorvan\xC3\xA9\\%s\x1b[31m\\core\\user\\save\\");
    host_print_message("\nC:\\Qorvan\xE9\\core");
    host_print_message("\n");
}

TEST(WindowsLiveConsoleExit, MessagesGoToTheOriginalBufferAndTheConsoleComesBack) {
    DWORD modeBefore = 0;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &modeBefore));
    host_start_keyboard();
    ASSERT_TRUE(windowsConsole.started);
    clear_screen();
    write_cell(1, 1, 0xC9, 0x0F);
    host_present(screen);

    // Standard output is the console here, as when the player starts the editor.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, windowsConsole.original);
    print_pieces();
    SetStdHandle(STD_OUTPUT_HANDLE, output);

    std::wstring shown = buffer_text(windowsConsole.original);
    EXPECT_NE(shown.find(L"There was an error reading from the directory:"), std::wstring::npos);
    EXPECT_NE(shown.find(L"C:\\Qorvan\u00e9\\%s\u2190[31m\\core\\user\\save\\"), std::wstring::npos)
        << "UTF-8 shown as such, the escape byte as its glyph";
    EXPECT_NE(shown.find(L"C:\\Qorvan\u00e9\\core"), std::wstring::npos) << "ANSI code page text";

    HANDLE active = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(active, INVALID_HANDLE_VALUE);
    EXPECT_NE(buffer_text(active).find(L"There was an error"), std::wstring::npos)
        << "the original buffer is the one shown again";
    // A paint after the message screen began draws nothing.
    host_present(screen);
    EXPECT_NE(buffer_text(active).find(L"There was an error"), std::wstring::npos);
    CloseHandle(active);

    INPUT_RECORD key = test::key_record(0x1E, 'A', true);
    host_stop_keyboard();
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(windowsConsole.input, &mode));
    EXPECT_EQ(mode, modeBefore);

    // Typed after the reader stopped, before the end: not left for the shell.
    windowsConsole.inputRestored.store(false);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(windowsConsole.input, &key, 1, &written));
    restore_console_input();
    DWORD pending = 1;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(windowsConsole.input, &pending));
    EXPECT_EQ(pending, 0u);
}

TEST(WindowsLiveConsoleExit, RedirectedMessagesAreUtf8WithTheirLineBreaksAsTheyAre) {
    wchar_t folder[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
    std::wstring path = std::wstring(folder) + L"qvn_message_test.txt";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    print_pieces();
    SetStdHandle(STD_OUTPUT_HANDLE, output);

    char bytes[512] = {};
    DWORD read = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(file, bytes, sizeof bytes - 1, &read, nullptr));
    CloseHandle(file);
    DeleteFileW(path.c_str());
    EXPECT_EQ(std::string(bytes, read),
              "There was an error reading from the directory:\n\n"
              "C:\\Qorvan\xC3\xA9\\%s\xE2\x86\x90[31m\\core\\user\\save\\\n"
              "C:\\Qorvan\xC3\xA9\\core\n");
}

}  // namespace
}  // namespace qvn
