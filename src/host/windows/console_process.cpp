// The console and the process, in the order a run meets them: the start of
// the process, the console taken for the editor (its input mode, our own
// screen buffer and the handlers), the console's control events
// and a crash, and everything put back at the end. Ctrl+C arrives as a key
// (processed input is off) and Ctrl+Break is ignored, as the editor owns the
// keyboard; closing the window, logging off and shutting down restore the
// console and flush the save before the system ends the process.
#include "host/windows/console_process.h"

#include <windows.h>

#include <cstdio>

#include "host/terminal.h"

namespace qvn {

WindowsConsole windowsConsole;

// ---- The start of the process. Windows gives out no handle by its number,
// so a file opened later cannot take the place of a missing standard
// handle: nothing to do.

void host_start_process() {}

// ---- The open save's handle, kept where the console's control handler can
// reach it.

namespace {

std::atomic<void*> openSaveHandle{nullptr};

}  // namespace

void note_open_save(void* handle) { openSaveHandle.store(handle); }

void forget_open_save(void* handle) {
    void* expected = handle;
    openSaveHandle.compare_exchange_strong(expected, nullptr);
}

void flush_open_save() {
    void* handle = openSaveHandle.load();
    if (handle != nullptr) FlushFileBuffers(static_cast<HANDLE>(handle));
}

// ---- Putting the console back.

void leave_own_buffer() {
    if (windowsConsole.ownLeft.exchange(true)) return;
    if (windowsConsole.ownShown.load()) SetConsoleActiveScreenBuffer(windowsConsole.original);
}

void restore_console_input() {
    if (windowsConsole.input == nullptr) return;
    if (windowsConsole.inputRestored.exchange(true)) return;
    FlushConsoleInputBuffer(windowsConsole.input);
    SetConsoleMode(windowsConsole.input, windowsConsole.savedInputMode);
}

void restore_console() {
    leave_own_buffer();
    restore_console_input();
}

// ---- The console's control events and a crash: the console restored and
// the save flushed before the system ends the process.

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    flush_open_save();
    restore_console();
    return FALSE;  // the system's own handling ends the process
}

namespace {

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    flush_open_save();
    restore_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

void install_console_handlers() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
}

}  // namespace

// ---- The keyboard: the input mode without line input, echo and processed
// input (so Ctrl+C is a key like any other), and our screen buffer. The
// main loop's wait reads the records (console_input.cpp).

namespace {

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

[[noreturn]] void start_failed(const char* text, int length) {
    restore_console();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
    ExitProcess(1);
}

template <int N>
[[noreturn]] void start_failed(const char (&text)[N]) {
    start_failed(text, N - 1);
}

}  // namespace

// The editor opens the console itself (CONIN$, CONOUT$), whatever the
// standard handles are; where there is none, host_start_keyboard says so in
// one line and ends with status 1.
void host_require_terminal() {}

void host_start_keyboard() {
    DWORD mode = 0;
    HANDLE in = console_input(&mode);
    if (in == nullptr) {
        start_failed("qvn_edit runs in a console: start it from a Command Prompt or Windows Terminal.\r\n");
    }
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
}

void host_stop_keyboard() { restore_console_input(); }

// ---- The end of the process.

void host_exit(int status) {
    restore_console();
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace qvn
