// The keyboard on the Windows console: the input mode without line input,
// echo and processed input (so Ctrl+C is a key like any other), and a reader
// thread that plays the keyboard interrupt. ReadConsoleInputW gives every
// key's press and release with its set-1 scan code; the thread sleeps in
// WaitForMultipleObjects until input or the stop request arrives.
#include <windows.h>

#include "host/terminal.h"
#include "host/windows/console_host.h"
#include "host/windows/key_reader.h"
#include "host/windows/open_save.h"

namespace qvn {

WindowsConsole windowsConsole;

namespace {

HANDLE readerThread;
HANDLE stopReader;

HANDLE open_console(const wchar_t* name) {
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The console's input, even when standard input is redirected.
HANDLE console_input(DWORD* mode) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, mode)) return in;
    in = open_console(L"CONIN$");
    if (in != nullptr && GetConsoleMode(in, mode)) return in;
    return nullptr;
}

// The console went away under the reader (the window was closed): the end
// a closed terminal gives, with the save flushed first.
[[noreturn]] void console_lost() {
    flush_open_save();
    restore_console();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

DWORD WINAPI read_keys(void*) {
    KeyReader reader{};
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
        for (DWORD i = 0; i < count; ++i) handle_input_record(reader, records[i]);
    }
}

void no_console() {
    static const char text[] = "qvn_edit runs in a console window: start it from a command prompt or Windows Terminal.\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    ExitProcess(1);
}

}  // namespace

// The editor opens the console itself (CONIN$, CONOUT$), whatever the
// standard handles are; where there is none, host_start_keyboard says so in
// one line and ends with status 1.
void host_require_terminal() {}

void host_start_keyboard() {
    DWORD mode = 0;
    HANDLE in = console_input(&mode);
    if (in == nullptr) no_console();
    windowsConsole.input = in;
    windowsConsole.savedInputMode = mode;
    // Window events for resizes; quick-edit off, or a click would freeze the
    // screen and swallow the next key.
    SetConsoleMode(in, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);

    windowsConsole.original = open_console(L"CONOUT$");
    windowsConsole.own = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (windowsConsole.own == INVALID_HANDLE_VALUE) windowsConsole.own = nullptr;
    windowsConsole.started = windowsConsole.original != nullptr && windowsConsole.own != nullptr;
    if (!windowsConsole.started) windowsConsole.ownLeft.store(true);

    install_console_handlers();
    stopReader = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    readerThread = CreateThread(nullptr, 0, read_keys, nullptr, 0, nullptr);
}

// The console reports every press and release, and the reader plays each
// at once: it holds nothing back, so it needs nothing of the main loop's tests.
void host_key_tested(int, bool) {}
void host_key_table_cleared() {}

void host_stop_keyboard() {
    if (readerThread != nullptr) {
        SetEvent(stopReader);
        WaitForSingleObject(readerThread, INFINITE);
        CloseHandle(readerThread);
        readerThread = nullptr;
    }
    restore_console_input();
}

}  // namespace qvn
